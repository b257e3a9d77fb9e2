// The uncaught-exception query asked with nothing at hand, from a terminate handler, the way a
// crash reporter asks it: each case ends a child process through terminate, whose handler reports
// through the exit code which trace the query gave.
#include <orvane/stacktrace/throwtrace.h>

#include <exception>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include "check.h"
#include "frame_search.h"
#include "noinline.h"
#include "throwers.h"

using check::has_call;

namespace {

enum answer { answer_a = 10, answer_b, answer_null, answer_other };
const char* const answer_names[] = {"error_a's trace", "error_b's trace", "null", "another trace"};

void on_terminate()
{
    const void* trace = orvane_stacktrace_impl_uncaught_exception_stacktrace(nullptr);
    _exit(!trace                            ? answer_null
          : has_call(trace, throw_a, call_a) ? answer_a
          : has_call(trace, throw_b, call_b) ? answer_b
                                             : answer_other);
}

// Asks only after a throw and catch of its own: the newest throw is then that one, and over.
void on_terminate_after_a_catch()
{
    try {
        call_b();
    } catch (const error_b&) {
    }
    on_terminate();
}

TEST_FRAME void let_out_of_noexcept() noexcept
{
    call_a();
}

struct throws_on_unwind {
    TEST_FRAME ~throws_on_unwind() noexcept(false) { call_b(); }
};
struct catches_then_terminates {
    TEST_FRAME ~catches_then_terminates()
    {
        try {
            call_b();
        } catch (const error_b&) {
        }
        std::terminate();
    }
};

TEST_FRAME void uncaught() { call_a(); }
TEST_FRAME void destructor_throws()
{
    throws_on_unwind guard;
    call_a();
}
TEST_FRAME void destructor_catches_then_terminates()
{
    catches_then_terminates guard;
    call_a();
}
TEST_FRAME void caught_around(void (*body)())
{
    try {
        body();
    } catch (...) {
    }
}
TEST_FRAME void noexcept_violation() { caught_around(let_out_of_noexcept); }
// A catch block above: else the search finds none, and no cleanup runs before terminate.
TEST_FRAME void destructor_throws_in_try() { caught_around(destructor_throws); }
TEST_FRAME void destructor_terminates_in_try() { caught_around(destructor_catches_then_terminates); }

// Where a noexcept function or a cleanup lets an exception out: GCC's code has no landing pad
// there, and libstdc++'s personality routine calls terminate while the throw's frames are still
// on the stack; Clang's enters a catch-all landing pad of its own first, after the unwinder took
// those frames off the stack, and the throw is over.
#ifdef __clang__
constexpr answer noexcept_answer = answer_null;
constexpr answer destructor_answer = answer_null;
#else
constexpr answer noexcept_answer = answer_a;
constexpr answer destructor_answer = answer_b;
#endif

struct terminate_case {
    const char* name;
    void (*run)();
    void (*handler)();
    answer expected;
};

const terminate_case cases[] = {
    // No catch block: __cxa_throw calls terminate on top of the thrower.
    {"uncaught", uncaught, on_terminate, answer_a},
    {"noexcept violation", noexcept_violation, on_terminate, noexcept_answer},
    // error_b escapes a destructor while error_a unwinds: error_b is the one in flight.
    {"destructor throws while unwinding", destructor_throws_in_try, on_terminate, destructor_answer},
    // error_b made and caught in a destructor during error_a's unwinding, which a landing pad
    // runs: neither is under way when terminate is called.
    {"destructor catches, then terminates", destructor_terminates_in_try, on_terminate, answer_null},
    // error_a is under way, but the newest throw is error_b's, over: never its trace.
    {"handler catches first", uncaught, on_terminate_after_a_catch, answer_null},
};

} // namespace

TEST_CASE(terminate_handler_gets_the_throw_in_flight_or_null)
{
    for (const terminate_case& c : cases) {
        fflush(stdout);
        const pid_t child = fork();
        if (child == 0) {
            std::set_terminate(c.handler);
            c.run();
            _exit(1);
        }
        int status = 0;
        CHECK(child > 0 && waitpid(child, &status, 0) == child);
        const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (!CHECK_EQ_U64(unsigned(c.expected), unsigned(code)))
            printf("  %s: expected %s, got %s (exit status %d)\n", c.name, answer_names[c.expected - answer_a],
                   code >= answer_a && code <= answer_other ? answer_names[code - answer_a] : "no answer", status);
    }
}
