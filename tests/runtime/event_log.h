// What the helper DLLs record, in memory that belongs to the test program: the DLL's own data is
// gone after FreeLibrary, and the events that matter most (destructors) happen during it.
#ifndef ORVANE_TESTS_RUNTIME_EVENT_LOG_H
#define ORVANE_TESTS_RUNTIME_EVENT_LOG_H

#include <windows.h>

enum event_kind {
    ev_c_init = 1,     // a C initialiser (.CRT$XI*) ran
    ev_static_ctor,    // id: which static object
    ev_static_dtor,
    ev_atexit_handler, // a function registered with atexit ran
    ev_dll_main,       // id: the DllMain reason
    ev_tl_ctor,        // id: which thread_local; owner: the thread it belongs to
    ev_tl_dtor,
};

struct event {
    int kind;
    int id;
    DWORD thread; // the thread the event happened on
    DWORD owner;  // for thread_local objects: the thread that constructed it
};

struct event_log {
    enum { capacity = 256 };
    volatile LONG count;
    event events[capacity];
};

// Appends an event; threads may record at the same time. A full log drops events, which the
// tests see as missing ones.
inline void record_event(event_log* log, int kind, int id, DWORD owner)
{
    LONG slot = InterlockedIncrement(&log->count) - 1;
    if (slot < event_log::capacity)
        log->events[slot] = event{kind, id, GetCurrentThreadId(), owner};
}

#endif
