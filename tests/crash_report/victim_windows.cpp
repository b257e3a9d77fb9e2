/*
 * Writes to standard error without buffering, gives the system's thread id, and starts threads
 * that enter their body together. Each thread reports through its own event that ready() is done;
 * one shared event then lets them all go.
 */
#include <string.h>
#include <windows.h>

#include "victim_platform.h"

namespace {

struct thread_start {
    void (*ready)();
    void (*body)();
    HANDLE started;
    HANDLE go;
};

DWORD WINAPI run(void* arg)
{
    const thread_start& start = *static_cast<const thread_start*>(arg);
    start.ready();
    SetEvent(start.started);
    WaitForSingleObject(start.go, INFINITE);
    start.body();
    return 0;
}

} // namespace

void say(const char* text)
{
    DWORD written;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, DWORD(strlen(text)), &written, nullptr);
}

unsigned long this_thread_id()
{
    return GetCurrentThreadId();
}

void run_threads(void (*ready)(), void (*body)(), int count)
{
    // Manual reset, so one SetEvent releases every waiting thread, and a thread that begins its
    // wait later still passes.
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    thread_start starts[2];
    HANDLE started[2], threads[2];
    for (int i = 0; i < count; ++i) {
        started[i] = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        starts[i] = {ready, body, started[i], go};
        threads[i] = CreateThread(nullptr, 0, run, &starts[i], 0, nullptr);
    }
    // Both ready() calls are over before either body() begins.
    WaitForMultipleObjects(DWORD(count), started, TRUE, INFINITE);
    SetEvent(go);
    WaitForMultipleObjects(DWORD(count), threads, TRUE, INFINITE);
}
