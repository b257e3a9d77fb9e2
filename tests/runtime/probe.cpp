/*
 * Loads a helper DLL into a caller-owned probe, resolves its exports and points its recording at
 * the probe's log, then reads that log back by search, count or text. load_probe has to succeed
 * before the function pointers are used. The log lives in the probe, not the DLL, so it can still
 * be read after unload_probe. The readers take no lock, so threads that record should have
 * finished first.
 */
#include "probe.h"

#include <stdio.h>
#include <string.h>

#include "check.h"

bool load_probe(probe& p)
{
    // Tests reuse one probe, so a reload must restart the log at index 0 and drop pointers into
    // the previous image.
    memset(&p, 0, sizeof p);
    p.module = LoadLibraryA(ORVANE_PROBE_DLL);
    if (!CHECK(p.module != nullptr))
        return false;
    auto attach_log = reinterpret_cast<void (*)(event_log*)>(GetProcAddress(p.module, "probe_attach_log"));
    p.atexit_result = reinterpret_cast<int (*)()>(GetProcAddress(p.module, "probe_atexit_result"));
    p.touch_thread_locals = reinterpret_cast<int (*)()>(GetProcAddress(p.module, "probe_touch_thread_locals"));
    p.tls_get = reinterpret_cast<int (*)()>(GetProcAddress(p.module, "probe_tls_get"));
    p.tls_set = reinterpret_cast<void (*)(int)>(GetProcAddress(p.module, "probe_tls_set"));
    if (!CHECK(attach_log && p.atexit_result && p.touch_thread_locals && p.tls_get && p.tls_set))
        return false;
    // Copies the events recorded during LoadLibrary into p.log first, then sends later ones
    // straight there.
    attach_log(&p.log);
    return true;
}

bool unload_probe(probe& p)
{
    bool freed = FreeLibrary(p.module) != 0;
    p.module = nullptr;
    // Another outstanding LoadLibrary reference keeps the module mapped and makes this false.
    return freed && GetModuleHandleA(ORVANE_PROBE_DLL) == nullptr;
}

// The count keeps rising when events are dropped: after 300 attempts it reads 300, but only 256
// entries exist.
static int stored(const event_log& log)
{
    return log.count < event_log::capacity ? static_cast<int>(log.count) : event_log::capacity;
}

int find_event(const event_log& log, int kind, int id, DWORD thread, int from)
{
    for (int i = from; i < stored(log); ++i) {
        const event& e = log.events[i];
        if (e.kind == kind && e.id == id && (thread == any_thread || e.thread == thread))
            return i;
    }
    return -1;
}

int count_events(const event_log& log, int kind, int id, DWORD thread)
{
    int n = 0;
    // Restarting at i + 1 steps past the match just counted; -1 ends the loop.
    for (int i = find_event(log, kind, id, thread); i >= 0; i = find_event(log, kind, id, thread, i + 1))
        ++n;
    return n;
}

int count_events_of_kind(const event_log& log, int kind)
{
    int n = 0;
    for (int i = 0; i < stored(log); ++i)
        n += log.events[i].kind == kind;
    return n;
}

const char* describe(const event_log& log, int from, DWORD thread, char* out, size_t size)
{
    size_t used = 0;
    out[0] = '\0';
    for (int i = from; i < stored(log); ++i) {
        const event& e = log.events[i];
        if (thread != any_thread && e.thread != thread)
            continue;
        char word[32];
        switch (e.kind) {
        case ev_c_init: strcpy(word, "c-init"); break;
        case ev_static_ctor: snprintf(word, sizeof word, "ctor%d", e.id); break;
        case ev_static_dtor: snprintf(word, sizeof word, "dtor%d", e.id); break;
        case ev_atexit_handler: strcpy(word, "atexit"); break;
        case ev_dll_main:
            strcpy(word, e.id == DLL_PROCESS_ATTACH ? "attach" : e.id == DLL_PROCESS_DETACH ? "detach" : "dllmain?");
            break;
        case ev_tl_ctor:
        case ev_tl_dtor:
            snprintf(word, sizeof word, "tl-%s%d%s", e.kind == ev_tl_ctor ? "ctor" : "dtor", e.id,
                     e.owner == e.thread ? "" : "@foreign");
            break;
        default: snprintf(word, sizeof word, "kind%d", e.kind); break;
        }
        int n = snprintf(out + used, size - used, "%s%s", used ? " " : "", word);
        // With size 16, "c-init ctor1" uses 12, and " ctor2" needs 6 where 4 remain, so the text
        // ends at "c-init ctor1 ct".
        if (n < 0 || static_cast<size_t>(n) >= size - used)
            break; // the truncated text still shows where the sequence went wrong
        used += static_cast<size_t>(n);
    }
    return out;
}
