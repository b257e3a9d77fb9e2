// Each thread's capture switch: on in every new thread, one address per thread, and while it
// is off the thread's throws record no trace, answer null, and leave the traces of the
// exceptions being handled alone.
#include <orvane/stacktrace/throwtrace.h>

#include "check.h"
#include "frame_search.h"
#include "noinline.h"
#include "throwers.h"
#include "threads.h"

using check::has_call;

namespace {

// The trace a catch block of error_b gets, and the address of the object it caught.
struct caught { const void* frames; const void* object; };
TEST_FRAME caught throw_and_catch_b()
{
    try {
        call_b();
    } catch (const error_b& e) {
        return {query(), &e};
    }
    return {nullptr, nullptr};
}

// Inside the catch block of A, a throw and catch of B with the switch off. A's object is
// alive, so B's cannot share its address; and A's capture at the top level left A's slot the
// only one: no live slot can answer for B.
struct nested_view {
    const void* outer;        // A's trace in A's catch block
    const void* inner;        // B's, with the switch off
    const void* outer_after;  // A's again after B's catch block
};
TEST_FRAME nested_view switch_off_inside_catch()
{
    nested_view v{nullptr, nullptr, nullptr};
    try {
        call_a();
    } catch (const error_a&) {
        v.outer = query();
        *capture_switch() = false;
        v.inner = throw_and_catch_b().frames;
        v.outer_after = query();
    }
    return v;
}

struct thread_view {
    bool outer_has_call;  // taken on the thread: its buffers are freed when it ends
    const void* query_before;
    bool switch_on;
    const void* query_after;
    bool* switch_address;
    bool* switch_address_again;
    nested_view throws;
};

void look_and_throw(thread_view& v)
{
    orvane::stacktrace::impl::assert_no_pending_traces();  // no effect, on any thread
    v.query_before = query();
    v.switch_address = capture_switch();
    v.switch_on = *v.switch_address;
    v.query_after = query();
    v.switch_address_again = capture_switch();
    v.throws = switch_off_inside_catch();  // leaves this thread's switch off
    v.outer_has_call = has_call(v.throws.outer, throw_a, call_a);
}

} // namespace

TEST_CASE(new_thread_starts_with_no_trace_and_capture_on)
{
    // Taken while both threads live: a table released at thread exit can lend its address to
    // a later one.
    bool* mine = capture_switch();
    thread_view v{};
    check::run_on_thread(look_and_throw, v);
    CHECK(v.query_before == nullptr);
    CHECK(v.switch_on);
    CHECK(v.query_after == nullptr);
    CHECK(v.switch_address != nullptr);
    CHECK_EQ(v.switch_address, v.switch_address_again);
    CHECK(v.switch_address != mine);
}

TEST_CASE(switch_off_keeps_earlier_traces_and_switch_on_captures_again)
{
    nested_view v = switch_off_inside_catch();
    CHECK(has_call(v.outer, throw_a, call_a));
    CHECK(v.inner == nullptr);
    CHECK_EQ(v.outer, v.outer_after);
    CHECK(has_call(v.outer_after, throw_a, call_a));

    CHECK(!*capture_switch());
    *capture_switch() = true;
    CHECK(has_call(throw_and_catch_b().frames, throw_b, call_b));
}

TEST_CASE(switch_is_per_thread)
{
    bool* mine = capture_switch();
    *mine = false;
    // Another thread captures while this one's switch is off, then switches its own off.
    thread_view other{};
    check::run_on_thread(look_and_throw, other);
    CHECK(other.switch_on);
    CHECK(other.outer_has_call);
    CHECK(other.throws.inner == nullptr);

    CHECK(!*mine);
    *mine = true;
    CHECK(has_call(throw_and_catch_b().frames, throw_b, call_b));
}

TEST_CASE(throws_with_capture_off_never_answer_an_earlier_trace)
{
    caught first = throw_and_catch_b();
    CHECK(has_call(first.frames, throw_b, call_b));
    // The same throw again and again with the switch off: on the MSVC ABI the object lives in
    // the throwing function's frame, at the first one's address, yet the query has no trace.
    *capture_switch() = false;
    for (int i = 0; i < 100; ++i) {
        caught uncaptured = throw_and_catch_b();
        if (!CHECK(uncaptured.frames == nullptr))
            break;
#ifdef _MSC_VER
        CHECK_EQ(first.object, uncaptured.object);
#endif
    }
    *capture_switch() = true;
    // The buffer stayed with its slot: the next capture at that depth fills it again.
    caught again = throw_and_catch_b();
    CHECK_EQ(first.frames, again.frames);
    CHECK(has_call(again.frames, throw_b, call_b));
}

TEST_CASE(throws_with_capture_off_inside_a_catch_block_keep_its_trace)
{
    try {
        call_a();
    } catch (const error_a&) {
        const void* outer = query();
        CHECK(has_call(outer, throw_a, call_a));
        *capture_switch() = false;
        try {
            call_a();
        } catch (const error_a&) {
            CHECK(query() == nullptr);
            // A captured throw nested inside the uncaptured one takes the slot above it.
            *capture_switch() = true;
            caught nested = throw_and_catch_b();
            CHECK(has_call(nested.frames, throw_b, call_b));
            CHECK(nested.frames != outer);
            CHECK(query() == nullptr);
        }
        *capture_switch() = true;
        CHECK_EQ(outer, query());
        CHECK(has_call(query(), throw_a, call_a));
    }
}
