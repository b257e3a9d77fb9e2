// Running test code on threads of its own (the MSVC-ABI cross build has no std::thread).
// CHECK is not thread-safe: thread bodies record what they saw, and the test checks it after.
#ifndef ORVANE_TESTS_THREADS_H
#define ORVANE_TESTS_THREADS_H

#include <stddef.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

#include "check.h"

namespace check {

// Runs body(arg[i]) on `count` new threads at once (at most 64) and waits for all of them.
template <typename T>
void run_on_threads(void (*body)(T&), T* args, size_t count)
{
    struct start {
        void (*body)(T&);
        T* arg;
#ifdef _WIN32
        static DWORD WINAPI run(void* p)
#else
        static void* run(void* p)
#endif
        {
            start* s = static_cast<start*>(p);
            s->body(*s->arg);
            return 0;
        }
    };
    start starts[64];
#ifdef _WIN32
    HANDLE threads[64];
    size_t started = 0;
    for (; started < count && started < 64; ++started) {
        starts[started] = {body, &args[started]};
        threads[started] = CreateThread(nullptr, 0, start::run, &starts[started], 0, nullptr);
        if (!CHECK(threads[started] != nullptr))
            break;
    }
    if (started)
        WaitForMultipleObjects(DWORD(started), threads, TRUE, INFINITE);
    for (size_t i = 0; i < started; ++i)
        CloseHandle(threads[i]);
#else
    pthread_t threads[64];
    size_t started = 0;
    for (; started < count && started < 64; ++started) {
        starts[started] = {body, &args[started]};
        if (!CHECK(pthread_create(&threads[started], nullptr, start::run, &starts[started]) == 0))
            break;
    }
    for (size_t i = 0; i < started; ++i)
        pthread_join(threads[i], nullptr);
#endif
    CHECK_EQ_U64(count, started);
}

template <typename T>
void run_on_thread(void (*body)(T&), T& arg)
{
    run_on_threads(body, &arg, 1);
}

#ifndef _WIN32
// A thread that runs `prepare`, then waits until release_and_join() lets it run `body`. What a
// thread sets up once (its TLS blocks, the C++ runtime's per-thread globals, the library's table)
// is made before the caller goes on, so that `body` allocates only what it allocates itself: tests
// that force an address onto an earlier exception's need the heap untouched in between.
template <typename T>
class parked_thread {
public:
    parked_thread(void (*prepare)(T&), void (*body)(T&), T& arg) : prepare_(prepare), body_(body), arg_(arg)
    {
        started_ = CHECK(pthread_create(&thread_, nullptr, run, this) == 0);
        if (started_)
            wait_for(state::parked);
    }
    parked_thread(const parked_thread&) = delete;
    parked_thread& operator=(const parked_thread&) = delete;
    ~parked_thread() { release_and_join(); }

    void release_and_join()
    {
        if (!started_)
            return;
        started_ = false;
        set(state::released);
        pthread_join(thread_, nullptr);
    }

private:
    enum class state { starting, parked, released };

    static void* run(void* p)
    {
        parked_thread* t = static_cast<parked_thread*>(p);
        t->prepare_(t->arg_);
        t->set(state::parked);
        t->wait_for(state::released);
        t->body_(t->arg_);
        return nullptr;
    }
    void set(state s)
    {
        pthread_mutex_lock(&lock_);
        state_ = s;
        pthread_cond_broadcast(&changed_);
        pthread_mutex_unlock(&lock_);
    }
    void wait_for(state s)
    {
        pthread_mutex_lock(&lock_);
        while (state_ != s)
            pthread_cond_wait(&changed_, &lock_);
        pthread_mutex_unlock(&lock_);
    }

    void (*prepare_)(T&);
    void (*body_)(T&);
    T& arg_;
    pthread_t thread_{};
    bool started_ = false;
    state state_ = state::starting;
    pthread_mutex_t lock_ = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t changed_ = PTHREAD_COND_INITIALIZER;
};
#endif

} // namespace check

#endif
