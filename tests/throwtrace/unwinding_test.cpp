// An exception that is still unwinding keeps its trace through the throws and catches that run
// meanwhile: a destructor on its way (RAII cleanup that logs or closes a file inside a
// try/catch of its own) throws, catches and asks, and the exception's own catch block still
// gets the trace of its throw. Also when it was thrown inside the catch block of another.
#include <orvane/stacktrace/throwtrace.h>

#include "check.h"
#include "frame_search.h"
#include "noinline.h"
#include "throwers.h"

using check::has_call;

namespace {

struct error_c { int code; };
TEST_FRAME void throw_c() { throw error_c{3}; }
TEST_FRAME void call_c() { throw_c(); }

// What the cleanup saw, kept in memory: a catch block may read stale registers under Wine.
struct cleanup_view {
    const void* caught;         // the query in the cleanup's catch block
    const void* nested;         // in a catch block nested inside that one
    const void* caught_after;   // in the cleanup's catch block again
    const void* uncaptured;     // a throw with capture off inside the cleanup
};

// Runs while error_a unwinds through the frame that holds it.
struct cleanup_that_throws {
    cleanup_view* view;
    ~cleanup_that_throws()
    {
        try {
            call_b();
        } catch (const error_b&) {
            view->caught = query();
            try {
                call_c();
            } catch (const error_c&) {
                view->nested = query();
            }
            view->caught_after = query();
        }
        *capture_switch() = false;
        try {
            call_c();
        } catch (const error_c&) {
            view->uncaptured = query();
        }
        *capture_switch() = true;
    }
};

TEST_FRAME void throw_a_through_cleanup(cleanup_view* view)
{
    cleanup_that_throws cleanup{view};
    call_a();
}

void check_cleanup(const cleanup_view& v)
{
    CHECK(has_call(v.caught, throw_b, call_b));
    CHECK(has_call(v.nested, throw_c, call_c));
    CHECK_EQ(v.caught, v.caught_after);
    CHECK(v.uncaptured == nullptr);
}

} // namespace

TEST_CASE(exception_unwinding_through_a_throwing_cleanup_keeps_its_trace)
{
    cleanup_view v = {};
    try {
        throw_a_through_cleanup(&v);
    } catch (const error_a&) {
        CHECK(has_call(query(), throw_a, call_a));
    }
    check_cleanup(v);
}

TEST_CASE(unwinding_inside_a_catch_block_keeps_both_traces)
{
    try {
        call_c();
    } catch (const error_c&) {
        const void* outer = query();
        CHECK(has_call(outer, throw_c, call_c));
        cleanup_view v = {};
        try {
            throw_a_through_cleanup(&v);
        } catch (const error_a&) {
            CHECK(has_call(query(), throw_a, call_a));
        }
        check_cleanup(v);
        CHECK_EQ(outer, query());
        CHECK(has_call(outer, throw_c, call_c));
    }
}
