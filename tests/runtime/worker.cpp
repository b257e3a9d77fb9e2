#include "worker.h"

#include <stdlib.h>

worker::worker()
    : go(CreateEventA(nullptr, FALSE, FALSE, nullptr)),
      done(CreateEventA(nullptr, FALSE, FALSE, nullptr)), thread_id(0), job(nullptr), arg(nullptr)
{
    thread = CreateThread(nullptr, 0, main_loop, this, 0, &thread_id);
    // Without its thread the test cannot make its point; stopping here beats a hang later.
    if (!go || !done || !thread)
        abort();
    // A created thread attaches to the loaded DLLs only when it first runs: until then it
    // would count as started after any DLL loaded meanwhile.
    WaitForSingleObject(done, INFINITE);
}

worker::~worker()
{
    finish();
    CloseHandle(go);
    CloseHandle(done);
}

void worker::run(void (*job_)(void*), void* arg_)
{
    job = job_;
    arg = arg_;
    SetEvent(go);
    WaitForSingleObject(done, INFINITE);
}

void worker::finish()
{
    if (!thread)
        return;
    job = nullptr;
    SetEvent(go);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    thread = nullptr;
}

DWORD WINAPI worker::main_loop(void* self_)
{
    worker* self = static_cast<worker*>(self_);
    SetEvent(self->done);
    for (;;) {
        WaitForSingleObject(self->go, INFINITE);
        if (!self->job)
            return 0;
        self->job(self->arg);
        SetEvent(self->done);
    }
}

DWORD run_on_new_thread(void (*job)(void*), void* arg)
{
    worker w;
    w.run(job, arg);
    w.finish();
    return w.id();
}
