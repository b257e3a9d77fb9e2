// The library loaded and unloaded again and again with throws between: the heaps do not grow
// from cycle to cycle and exceptions keep working after each unload. A library loaded while a
// thread already runs captures on that thread from then on, and the thread's end releases its
// table.
#include <stdio.h>
#include <windows.h>

#include "check.h"
#include "frame_search.h"
#include "heap_usage.h"
#include "iat_heap_stubs.h"
#include "noinline.h"
#include "run_size.h"

using check::has_call;

namespace {

using query_fn = const void* (*)();
using switch_fn = bool* (*)();

struct error { int id; };
TEST_FRAME void throw_outer() { throw error{1}; }
TEST_FRAME void call_outer() { throw_outer(); }
TEST_FRAME void throw_inner() { throw error{2}; }
TEST_FRAME void call_inner() { throw_inner(); }

template <typename F>
F lookup(HMODULE library, const char* name)
{
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

bool nested_captures(HMODULE library)
{
    const query_fn query = lookup<query_fn>(library, "orvane_stacktrace_impl_current_exception_stacktrace");
    if (!query)
        return false;
    bool ok = false;
    try {
        call_outer();
    } catch (const error&) {
        const void* outer = query();
        ok = has_call(outer, throw_outer, call_outer);
        try {
            call_inner();
        } catch (const error&) {
            ok = ok && has_call(query(), throw_inner, call_inner);
        }
        ok = ok && query() == outer;
    }
    return ok;
}

// A handler left behind in unmapped code would fault on this throw.
bool throws_still_work()
{
    try {
        call_inner();
    } catch (const error& e) {
        return e.id == 2;
    }
    return false;
}

} // namespace

TEST_CASE(load_cycles_with_throws_between_do_not_grow_the_heap)
{
    const unsigned cycles = run_size::scaled(40);
    const unsigned settled = 4;  // the loader's own caches fill in the first cycles
    long long baseline = 0;
    unsigned bad = 0;
    for (unsigned c = 0; c < cycles; ++c) {
        HMODULE library = LoadLibraryA(ORVANE_THROWTRACE_DLL);
        if (!CHECK(library != nullptr))
            return;
        bad += !nested_captures(library);
        FreeLibrary(library);
        if (!CHECK(GetModuleHandleA(ORVANE_THROWTRACE_DLL) == nullptr))
            return;
        bad += !throws_still_work();
        if (c + 1 == settled)
            baseline = heap_usage::busy_bytes();
    }
    const long long after = heap_usage::busy_bytes();
    CHECK_EQ_U64(0, bad);
    printf("  figure: %u load cycles: heap busy bytes %lld after cycle %u, %lld at the end (%+lld)\n",
           cycles, baseline, settled, after, after - baseline);
    // Nothing of a cycle stays behind: not a table, not the storage that holds it.
    CHECK_EQ_U64(0, after - baseline);
}

namespace {

HANDLE threw_event;
HANDLE loaded_event;
HMODULE late_library;

struct early_thread {
    bool threw_before;
    bool switch_on;
    bool captured;
};

DWORD WINAPI started_before_the_load(void* arg)
{
    early_thread& t = *static_cast<early_thread*>(arg);
    t.threw_before = throws_still_work();
    SetEvent(threw_event);
    WaitForSingleObject(loaded_event, INFINITE);
    const switch_fn capture_switch =
        lookup<switch_fn>(late_library, "orvane_stacktrace_impl_ref_capture_stacktraces_at_throw");
    t.switch_on = capture_switch && *capture_switch();
    t.captured = nested_captures(late_library);
    return 0;
}

} // namespace

TEST_CASE(library_loaded_late_captures_on_threads_started_before)
{
    for (int round = 0; round < 3; ++round) {
        early_thread t = {false, false, false};
        threw_event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        loaded_event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        HANDLE thread = CreateThread(nullptr, 0, started_before_the_load, &t, 0, nullptr);
        WaitForSingleObject(threw_event, INFINITE);
        late_library = LoadLibraryA(ORVANE_THROWTRACE_DLL);
        if (!CHECK(late_library != nullptr && thread != nullptr))
            return;
        {
            heap_stubs::scope stubs(late_library);
            CHECK(stubs.active());
            SetEvent(loaded_event);
            WaitForSingleObject(thread, INFINITE);
            // The thread ended while the library was loaded: its table is gone with it.
            const heap_stubs::ledger after = heap_stubs::read();
            CHECK_EQ_U64(0, after.live_blocks);
            CHECK_EQ_U64(0, after.foreign_frees);
        }
        CloseHandle(thread);
        CloseHandle(loaded_event);
        CloseHandle(threw_event);
        FreeLibrary(late_library);
        CHECK(t.threw_before);
        CHECK(t.switch_on);
        CHECK(t.captured);
        CHECK(GetModuleHandleA(ORVANE_THROWTRACE_DLL) == nullptr);
    }
}
