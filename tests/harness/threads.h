// Running test code on threads of its own (the MSVC-ABI cross build has no std::thread).
// CHECK is not thread-safe: thread bodies record what they saw, and the test checks it after.
#ifndef ORVANE_TESTS_THREADS_H
#define ORVANE_TESTS_THREADS_H

#include <stddef.h>
#include <windows.h>

#include "check.h"

namespace check {

// Runs body(arg[i]) on `count` new threads at once (at most 64) and waits for all of them.
template <typename T>
void run_on_threads(void (*body)(T&), T* args, size_t count)
{
    struct start {
        void (*body)(T&);
        T* arg;
        static DWORD WINAPI run(void* p)
        {
            start* s = static_cast<start*>(p);
            s->body(*s->arg);
            return 0;
        }
    };
    start starts[64];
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
    CHECK_EQ_U64(count, started);
}

template <typename T>
void run_on_thread(void (*body)(T&), T& arg)
{
    run_on_threads(body, &arg, 1);
}

} // namespace check

#endif
