// What a catch block gets from the query, with the library's real handler doing the captures:
// its own throw's frames, kept intact across nested throws and rethrows, and reused in place
// by the next throw at the same depth.
#include <orvane/stacktrace/throwtrace.h>

#ifndef _MSC_VER
#include <exception>
#endif

#include "check.h"
#include "frame_search.h"
#include "noinline.h"
#include "throwers.h"

using check::has_call;

namespace {

TEST_FRAME void rethrow_handled() { throw; }
#ifndef _MSC_VER
TEST_FRAME void rethrow_as_exception_ptr() { std::rethrow_exception(std::current_exception()); }
#endif

} // namespace

TEST_CASE(no_trace_outside_a_catch_block)
{
    CHECK(query() == nullptr);
    try {
        call_a();
    } catch (const error_a&) {
        CHECK(query() != nullptr);
    }
    // The thread's table still holds that trace; only a handled exception reaches it.
    CHECK(query() == nullptr);
}

TEST_CASE(catch_block_gets_the_frames_of_its_throw)
{
    try {
        call_a();
    } catch (const error_a& e) {
        CHECK_EQ_U64(1, e.code);
        const void* frames = query();
        CHECK(frames != nullptr);
        CHECK(check::frame_count(frames) != check::no_frame);
        CHECK(has_call(frames, throw_a, call_a));
    }
}

TEST_CASE(nested_throw_and_catch_leave_the_outer_trace_intact)
{
    try {
        call_a();
    } catch (const error_a&) {
        const void* outer = query();
        try {
            call_b();
        } catch (const error_b& e) {
            CHECK_EQ_U64(2, e.code);
            const void* inner = query();
            CHECK(inner != nullptr && inner != outer);
            CHECK(has_call(inner, throw_b, call_b));
            CHECK(check::frame_index(inner, throw_a) == check::no_frame);
            orvane::stacktrace::impl::assert_no_pending_traces();  // no effect at any time
            CHECK_EQ(inner, query());
        }
        CHECK_EQ(outer, query());
        CHECK(has_call(outer, throw_a, call_a));
        CHECK(check::frame_index(outer, throw_b) == check::no_frame);
    }
}

// A rethrow takes no slot: `throw;`, and (GCC ABI) the handled object thrown again as a new
// exception that refers to it. The outer catch block gets the first throw's trace.
TEST_CASE(rethrow_keeps_the_first_throws_trace)
{
    void (*const rethrows[])() = {
        rethrow_handled,
#ifndef _MSC_VER
        rethrow_as_exception_ptr,
#endif
    };
    for (auto rethrow : rethrows) {
        const void* first = nullptr;
        try {
            try {
                call_a();
            } catch (const error_a&) {
                first = query();
                rethrow();
            }
        } catch (const error_a&) {
            CHECK(first != nullptr);
            CHECK_EQ(first, query());
            CHECK(has_call(first, throw_a, call_a));
            CHECK(check::frame_index(first, rethrow) == check::no_frame);
        }
    }
}

TEST_CASE(next_throw_at_the_same_depth_refills_the_buffer_in_place)
{
    const void* first = nullptr;
    try {
        call_a();
    } catch (const error_a&) {
        first = query();
    }
    try {
        call_b();
    } catch (const error_b&) {
        CHECK(first != nullptr);
        CHECK_EQ(first, query());
    }
    // The address handed out earlier now shows the second throw.
    CHECK(has_call(first, throw_b, call_b));
    CHECK(check::frame_index(first, throw_a) == check::no_frame);
}

TEST_CASE(nested_throw_after_nested_catches_takes_the_next_slot_again)
{
    // A catch block that throws and catches twice: the second inner throw takes the slot of
    // the first one, below A's, which stays.
    try {
        call_a();
    } catch (const error_a&) {
        const void* outer = query();
        const void* inner[2] = {nullptr, nullptr};
        for (const void*& seen : inner) {
            try {
                call_b();
            } catch (const error_b&) {
                seen = query();
            }
        }
        CHECK(inner[0] != nullptr);
        CHECK_EQ(inner[0], inner[1]);
        CHECK_EQ(outer, query());
        CHECK(has_call(outer, throw_a, call_a));
    }
}
