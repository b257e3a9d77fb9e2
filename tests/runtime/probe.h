// The test program's side of the helper DLL: loading it with the log handed over, and
// questions about the events it recorded.
#ifndef ORVANE_TESTS_RUNTIME_PROBE_H
#define ORVANE_TESTS_RUNTIME_PROBE_H

#include "event_log.h"

struct probe {
    event_log log;
    HMODULE module;
    int (*atexit_result)();
    int (*touch_thread_locals)();
    int (*tls_get)();
    void (*tls_set)(int);
};

// LoadLibrary and the log handed over; false (after a failed check) when that did not work.
bool load_probe(probe& p);
// FreeLibrary; true when the DLL is no longer mapped afterwards.
bool unload_probe(probe& p);

const DWORD any_thread = 0;

// Index of the first matching event at or after `from`, or -1.
int find_event(const event_log& log, int kind, int id, DWORD thread = any_thread, int from = 0);
int count_events(const event_log& log, int kind, int id, DWORD thread = any_thread);
int count_events_of_kind(const event_log& log, int kind);

// The events from index `from` on, of one thread or all, as words in order, e.g.
// "c-init ctor1 attach tl-ctor2 tl-dtor2": a whole sequence compares in one check and a
// failure shows it. A thread_local event on a thread other than its object's owner reads
// "tl-dtor1@foreign".
const char* describe(const event_log& log, int from, DWORD thread, char* out, size_t size);

#endif
