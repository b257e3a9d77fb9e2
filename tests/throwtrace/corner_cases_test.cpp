// What the query answers in the less common places: a destructor run by unwinding, and fibers of
// one thread taking turns inside catch blocks. (Exceptions thrown again through
// std::exception_ptr: exception_ptr_test.cpp.)
#include <orvane/stacktrace/throwtrace.h>

#include <windows.h>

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

