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

} // namespace check

#endif
