/*
 * Writes to standard error without buffering, names threads by their kernel id, and starts threads
 * that enter their body together. A barrier sized to the thread count holds each thread after
 * ready() until the last one arrives.
 */
#include <pthread.h>
#include <string.h>
#include <unistd.h>

#include "victim_platform.h"

namespace {

struct thread_start {
    void (*ready)();
    void (*body)();
    pthread_barrier_t* go;
};

void* run(void* arg)
{
    const thread_start& start = *static_cast<const thread_start*>(arg);
    start.ready();
    pthread_barrier_wait(start.go);
    start.body();
    return nullptr;
}

} // namespace

void say(const char* text)
{
    ssize_t written = write(STDERR_FILENO, text, strlen(text));
    (void)written;
}

unsigned long this_thread_id()
{
    return static_cast<unsigned long>(gettid());
}

void run_threads(void (*ready)(), void (*body)(), int count)
{
    pthread_barrier_t go;
    pthread_barrier_init(&go, nullptr, unsigned(count));
    // Room for two threads, the most that count may be. The threads read these entries and the
    // barrier in place, so the joins below must come before this function returns.
    thread_start starts[2];
    pthread_t threads[2];
    for (int i = 0; i < count; ++i) {
        starts[i] = {ready, body, &go};
        pthread_create(&threads[i], nullptr, run, &starts[i]);
    }
    for (int i = 0; i < count; ++i)
        pthread_join(threads[i], nullptr);
    pthread_barrier_destroy(&go);
}
