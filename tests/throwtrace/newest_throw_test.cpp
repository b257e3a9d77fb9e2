// The query for reporters of uncaught exceptions asked with nothing at hand: the thread's newest
// throw, only while that throw is still under way on the thread's stack. Where terminate is
// called with one in flight on Linux, see tests/linux/newest_throw_terminate_test.cpp.
#include <orvane/stacktrace/throwtrace.h>

#include "check.h"
#include "frame_search.h"
#include "noinline.h"
#include "threads.h"
#include "throwers.h"

using check::has_call;

namespace {

const void* newest() { return orvane_stacktrace_impl_uncaught_exception_stacktrace(nullptr); }

const void* asked_in_destructor;

// Runs while error_a unwinds; throws and catches error_b first when asked to.
struct asks_while_unwinding {
    bool throws_first;
    TEST_FRAME ~asks_while_unwinding()
    {
        if (throws_first) {
            try {
                call_b();
            } catch (const error_b&) {
            }
        }
        asked_in_destructor = newest();
    }
};

TEST_FRAME void unwind_through(bool throws_first)
{
    asks_while_unwinding asker{throws_first};
    call_a();
}

void ask_on_a_fresh_thread(const void*& result)
{
    result = newest();
}

} // namespace

// Only a throw still under way answers: one caught and done, also the newest throw made inside a
// destructor while another exception unwinds, is not the one in flight.
TEST_CASE(newest_throw_answers_only_while_under_way)
{
    try {
        call_a();
    } catch (const error_a&) {
    }
    CHECK(newest() == nullptr);

    asked_in_destructor = &asked_in_destructor;
    try {
        unwind_through(true);
    } catch (const error_a&) {
    }
    CHECK(asked_in_destructor == nullptr);

    asked_in_destructor = &asked_in_destructor;
    try {
        unwind_through(false);
    } catch (const error_a&) {
    }
#ifdef _MSC_VER
    // Cleanups run inside the throw's dispatch: error_a is under way there.
    CHECK(has_call(asked_in_destructor, throw_a, call_a));
#else
    // A landing pad runs after the unwinder left the throw's frames: error_a's throw is over.
    CHECK(asked_in_destructor == nullptr);
#endif
}

TEST_CASE(thread_that_never_threw_has_no_newest_trace)
{
    const void* result = &result;
    check::run_on_thread(ask_on_a_fresh_thread, result);
    CHECK(result == nullptr);
}
