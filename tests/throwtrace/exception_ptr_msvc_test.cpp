// MSVC ABI: std::exception_ptr, as the C++ runtime's msvcp140.dll implements it (the functions
// that <exception> calls, found here by name: the cross build has no C++ standard library).
// std::current_exception copies the handled object into the exception_ptr, on the handling
// thread, without raising anything; std::rethrow_exception raises that copy. So a catch block of
// the rethrow gets the trace of the rethrow itself, where it was raised, on whichever thread:
// never the first throw's (no raise tells the library which object the copy came from), and
// never another exception's.
#include <orvane/stacktrace/throwtrace.h>

#include <windows.h>

#include "check.h"
#include "frame_search.h"
#include "noinline.h"
#include "threads.h"
#include "throwers.h"

using check::has_frame;

namespace {

// The runtime's exception_ptr: two pointers (the copied record, its reference count).
struct exception_ptr {
    void* data[2];
};

struct exception_ptr_functions {
    void(__cdecl* create)(exception_ptr*);
    void(__cdecl* destroy)(exception_ptr*);
    void(__cdecl* current)(exception_ptr*);
    void(__cdecl* rethrow)(const exception_ptr*);
};

bool find_functions(exception_ptr_functions& f)
{
    HMODULE runtime = LoadLibraryA("msvcp140.dll");
    if (!runtime)
        return false;
    f.create = reinterpret_cast<decltype(f.create)>(GetProcAddress(runtime, "?__ExceptionPtrCreate@@YAXPEAX@Z"));
    f.destroy = reinterpret_cast<decltype(f.destroy)>(GetProcAddress(runtime, "?__ExceptionPtrDestroy@@YAXPEAX@Z"));
    f.current = reinterpret_cast<decltype(f.current)>(
        GetProcAddress(runtime, "?__ExceptionPtrCurrentException@@YAXPEAX@Z"));
    f.rethrow = reinterpret_cast<decltype(f.rethrow)>(GetProcAddress(runtime, "?__ExceptionPtrRethrow@@YAXPEBX@Z"));
    return f.create && f.destroy && f.current && f.rethrow;
}

exception_ptr_functions runtime;

TEST_FRAME void rethrow_stored(const exception_ptr* p) { runtime.rethrow(p); }

struct hop {
    const exception_ptr* stored;
    bool caught;
    bool own_trace;  // the rethrow's frames, none of the first throw's
};

TEST_FRAME void rethrow_here(hop& h)
{
    try {
        rethrow_stored(h.stored);
    } catch (const error_a&) {
        h.caught = true;
        const void* frames = query();
        h.own_trace = has_frame(frames, rethrow_stored) && !has_frame(frames, throw_a);
    }
}

} // namespace

TEST_CASE(rethrown_copy_gets_the_trace_of_its_rethrow)
{
    if (!CHECK(find_functions(runtime)))
        return;
    exception_ptr stored;
    runtime.create(&stored);
    try {
        call_a();
    } catch (const error_a&) {
        const void* first = query();
        runtime.current(&stored);
        // On another thread while this catch block runs, which keeps its own trace.
        hop h = {&stored, false, false};
        check::run_on_thread(rethrow_here, h);
        CHECK(h.caught);
        CHECK(h.own_trace);
        CHECK_EQ(first, query());
        CHECK(check::has_call(first, throw_a, call_a));
    }
    // On this thread after the catch block, with a throw in between, and on another thread.
    try {
        call_b();
    } catch (const error_b&) {
    }
    for (int i = 0; i < 2; ++i) {
        hop h = {&stored, false, false};
        if (i == 0)
            rethrow_here(h);
        else
            check::run_on_thread(rethrow_here, h);
        CHECK(h.caught);
        CHECK(h.own_trace);
    }
    runtime.destroy(&stored);
}
