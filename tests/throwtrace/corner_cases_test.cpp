// What the query answers in the less common places: a destructor run by unwinding, fibers of one
// thread taking turns inside catch blocks, and (GCC ABI) nested exceptions and an exception
// thrown again on another thread through std::exception_ptr.
#include <orvane/stacktrace/throwtrace.h>

#include <windows.h>
#ifndef _MSC_VER
#include <exception>
#include <stdexcept>
#endif

#include "check.h"
#include "frame_search.h"
#include "noinline.h"
#include "throwers.h"

using check::has_call;
using check::has_frame;

namespace {

// A destructor that asks while an exception unwinds through its frame, outside any catch block
// of its own. Kept in memory: a catch block may read stale registers under Wine.
struct asks_on_unwind {
    const void** seen;
    ~asks_on_unwind() { *seen = query(); }
};
TEST_FRAME void throw_b_through_asking_destructor(const void** seen)
{
    asks_on_unwind asks{seen};
    call_b();
}

} // namespace

// The exception is not handled yet while it unwinds: the destructor gets the trace of the
// exception whose catch block it runs in, or null outside any.
TEST_CASE(destructor_run_by_unwinding_answers_for_the_enclosing_catch_block)
{
    const void* volatile seen = query();
    try {
        throw_b_through_asking_destructor(const_cast<const void**>(&seen));
    } catch (const error_b&) {
        CHECK(has_call(query(), throw_b, call_b));
    }
    CHECK(seen == nullptr);

    try {
        call_a();
    } catch (const error_a&) {
        const void* outer = query();
        try {
            throw_b_through_asking_destructor(const_cast<const void**>(&seen));
        } catch (const error_b&) {
        }
        CHECK_EQ(outer, seen);
        CHECK(has_call(seen, throw_a, call_a));
    }
}

namespace {

// Fibers of one thread share its table, and the C++ runtimes that Wine runs keep the handled
// exceptions per thread too: the query answers for the catch block entered last on the thread,
// whichever fiber entered it.
struct fiber_views {
    void* main_fiber;
    int scenario;
    const void* in_own_catch;         // the other fiber, in its catch block of error_b
    const void* in_own_catch_after;   // the same, after the main fiber ran meanwhile
};

void WINAPI other_fiber(void* arg)
{
    fiber_views* v = static_cast<fiber_views*>(arg);
    for (;;) {
        try {
            call_b();
        } catch (const error_b&) {
            v->in_own_catch = query();
            if (v->scenario == 2)
                SwitchToFiber(v->main_fiber);   // back inside this catch block later
            v->in_own_catch_after = query();
        }
        SwitchToFiber(v->main_fiber);
    }
}

} // namespace

TEST_CASE(fibers_share_the_threads_table)
{
    void* main_fiber = ConvertThreadToFiber(nullptr);
    if (!CHECK(main_fiber != nullptr))
        return;
    static fiber_views v;
    v = {main_fiber, 1, nullptr, nullptr};
    void* fiber = CreateFiber(0, other_fiber, &v);
    if (!CHECK(fiber != nullptr))
        return;

    // The other fiber throws and catches while this one is inside a catch block: each block gets
    // its own trace, this one's intact afterwards.
    try {
        call_a();
    } catch (const error_a&) {
        const void* outer = query();
        SwitchToFiber(fiber);
        CHECK(has_call(v.in_own_catch, throw_b, call_b));
        CHECK_EQ(outer, query());
        CHECK(has_call(query(), throw_a, call_a));
    }

    // The other fiber enters a catch block later than this one's and switches back from inside
    // it: this block now answers the other fiber's trace, and its own once that block is done.
    v.scenario = 2;
    try {
        call_a();
    } catch (const error_a&) {
        const void* outer = query();
        SwitchToFiber(fiber);
        CHECK(has_call(query(), throw_b, call_b));
        SwitchToFiber(fiber);
        CHECK(has_call(v.in_own_catch_after, throw_b, call_b));
        CHECK_EQ(outer, query());
    }

    // Outside any catch block, while the other fiber sits in one: this fiber answers that
    // block's trace; its own throw and catch get their own trace and take nothing from the
    // other fiber's block.
    SwitchToFiber(fiber);
    CHECK_EQ(v.in_own_catch, query());
    try {
        call_a();
    } catch (const error_a&) {
        CHECK(has_call(query(), throw_a, call_a));
    }
    SwitchToFiber(fiber);
    CHECK(has_call(v.in_own_catch_after, throw_b, call_b));
    CHECK(query() == nullptr);

    DeleteFiber(fiber);
    ConvertFiberToThread();
}

#ifndef _MSC_VER
namespace {

struct inner_error : std::runtime_error {
    inner_error() : std::runtime_error("inner") {}
};
struct outer_error : std::runtime_error {
    outer_error() : std::runtime_error("outer") {}
};
TEST_FRAME void throw_inner() { throw inner_error(); }
TEST_FRAME void nest_in_outer() { std::throw_with_nested(outer_error()); }
TEST_FRAME void throw_nested()
{
    try {
        throw_inner();
    } catch (const inner_error&) {
        nest_in_outer();
    }
}
TEST_FRAME void unwrap(const outer_error& e) { std::rethrow_if_nested(e); }

} // namespace

// The outer exception's trace is that of the std::throw_with_nested call; the inner one,
// thrown again with std::rethrow_if_nested inside the outer catch block, is a new throw there
// and gets the trace of that rethrow, not of its first throw.
TEST_CASE(nested_exceptions_get_the_traces_of_their_last_throws)
{
    try {
        throw_nested();
    } catch (const outer_error& e) {
        const void* outer = query();
        // Its caller is not looked for: GCC moves a catch block's code out of its function.
        CHECK(has_frame(outer, nest_in_outer));
        CHECK(!has_frame(outer, throw_inner));
        try {
            unwrap(e);
        } catch (const inner_error&) {
            CHECK(has_frame(query(), unwrap));
            CHECK(!has_frame(query(), throw_inner));
        }
        CHECK_EQ(outer, query());
    }
}

namespace {

struct rethrow_on_thread {
    std::exception_ptr stored;
    const void* trace;
    bool caught;
};

TEST_FRAME void rethrow_stored(std::exception_ptr p) { std::rethrow_exception(p); }

DWORD WINAPI rethrow_elsewhere(void* arg)
{
    rethrow_on_thread* r = static_cast<rethrow_on_thread*>(arg);
    try {
        rethrow_stored(r->stored);
    } catch (const error_a&) {
        r->caught = true;
        r->trace = query();
        // Checked here: the buffer belongs to this thread, and ends with it.
        r->trace = has_frame(r->trace, rethrow_stored) && !has_frame(r->trace, throw_a) ? r->trace : nullptr;
    }
    return 0;
}

} // namespace

// Each thread's table is its own: an exception thrown again on another thread is captured there,
// where it is thrown, while the first thread's catch block keeps the trace of the first throw.
TEST_CASE(exception_thrown_again_on_another_thread_is_captured_there)
{
    static rethrow_on_thread r;
    try {
        call_a();
    } catch (const error_a&) {
        const void* first = query();
        r = {std::current_exception(), nullptr, false};
        HANDLE thread = CreateThread(nullptr, 0, rethrow_elsewhere, &r, 0, nullptr);
        if (CHECK(thread != nullptr)) {
            WaitForSingleObject(thread, INFINITE);
            CloseHandle(thread);
        }
        CHECK(r.caught);
        CHECK(r.trace != nullptr);
        CHECK_EQ(first, query());
        CHECK(has_call(query(), throw_a, call_a));
    }
    r.stored = nullptr;
}
#endif
