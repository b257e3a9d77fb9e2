// The helper DLL that the tests load with LoadLibrary. Its static objects, atexit handler,
// DllMain and thread_locals record what happens to them in the test program's log.
#include <windows.h>

#include "event_log.h"

int register_exit_handler(void(__cdecl* handler)()); // register_atexit.cpp

namespace {

// Static initialisers and DllMain run inside LoadLibrary, before the program can hand its log
// over: their events wait here. Constant-initialised, so usable before any initialiser runs.
event_log early_log;
event_log* sink = &early_log;

void record(int kind, int id, DWORD owner = 0)
{
    record_event(sink, kind, id, owner);
}

int __cdecl c_initializer()
{
    record(ev_c_init, 0);
    return 0;
}

struct tracked_static {
    int id;
    explicit tracked_static(int id_) : id(id_) { record(ev_static_ctor, id); }
    ~tracked_static() { record(ev_static_dtor, id); }
};

void __cdecl exit_handler()
{
    record(ev_atexit_handler, 0);
}

// Definition order: 1, the atexit registration, 2, 3. The exit list runs 3, 2, handler, 1.
tracked_static first_static(1);
const int handler_registered = register_exit_handler(exit_handler);
tracked_static second_static(2);
tracked_static third_static(3);

struct tracked_thread_local {
    int id;
    DWORD owner;
    int touches;
    explicit tracked_thread_local(int id_) : id(id_), owner(GetCurrentThreadId()), touches(0)
    {
        record(ev_tl_ctor, id, owner);
    }
    ~tracked_thread_local() { record(ev_tl_dtor, id, owner); }
};

thread_local tracked_thread_local first_thread_local(1);
thread_local tracked_thread_local second_thread_local(2);

// Plain static TLS: a per-thread copy of the image's template, no initialiser code.
thread_local int tls_value = 0x5eed;

} // namespace

#pragma section(".CRT$XIU", long, read)
extern "C" __declspec(allocate(".CRT$XIU")) int(__cdecl* const probe_c_initializer)() = c_initializer;

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH || reason == DLL_PROCESS_DETACH)
        record(ev_dll_main, static_cast<int>(reason));
    return TRUE;
}

extern "C" __declspec(dllexport) void probe_attach_log(event_log* log)
{
    LONG early = early_log.count < event_log::capacity ? early_log.count : event_log::capacity;
    for (LONG i = 0; i < early; ++i) {
        const event& e = early_log.events[i];
        LONG slot = InterlockedIncrement(&log->count) - 1;
        if (slot < event_log::capacity)
            log->events[slot] = e;
    }
    sink = log;
}

extern "C" __declspec(dllexport) int probe_atexit_result()
{
    return handler_registered;
}

// Touches both thread_locals of the calling thread; returns how often this thread did so.
extern "C" __declspec(dllexport) int probe_touch_thread_locals()
{
    ++second_thread_local.touches;
    return ++first_thread_local.touches;
}

extern "C" __declspec(dllexport) int probe_tls_get()
{
    return tls_value;
}

extern "C" __declspec(dllexport) void probe_tls_set(int value)
{
    tls_value = value;
}
