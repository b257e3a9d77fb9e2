// A thread that the test drives step by step: it can be started before a DLL is loaded, run
// jobs after, and outlive the DLL.
#ifndef ORVANE_TESTS_RUNTIME_WORKER_H
#define ORVANE_TESTS_RUNTIME_WORKER_H

#include <windows.h>

class worker {
public:
    worker();
    ~worker();
    worker(const worker&) = delete;
    worker& operator=(const worker&) = delete;

    // Runs job(arg) on the thread and waits for it.
    void run(void (*job)(void*), void* arg);
    // Lets the thread end and waits until it has: its thread detach has run by then.
    void finish();

    DWORD id() const { return thread_id; }

private:
    static DWORD WINAPI main_loop(void* self);

    HANDLE thread;
    HANDLE go;
    HANDLE done;
    DWORD thread_id;
    void (*job)(void*);
    void* arg;
};

// Runs one job on a fresh thread that ends right after it; returns that thread's id.
DWORD run_on_new_thread(void (*job)(void*), void* arg);

#endif
