// A program with the C++ runtime linked in statically makes its throws as calls within itself,
// never through the library's __cxa_throw. With libgcc shared (g++'s default), their raises still
// go through the unwinder's _Unwind_RaiseException, which the library takes: the catch block gets
// the thrower's trace. With the unwinder linked in statically too, nothing reaches the library:
// it says so on stderr as it loads, and the catch block gets null, never a trace of another
// exception whose object had the same address.
#include <stdio.h>

#include <orvane/stacktrace/throwtrace.h>

#include "check.h"
#include "frame_search.h"
#include "noinline.h"

namespace {

struct failure { int code; };

TEST_FRAME void throw_failure() { throw failure{1}; }
TEST_FRAME void throw_other() { throw failure{2}; }

const char* seen(const void* frames)
{
    if (!frames)
        return "none";
    if (check::has_frame(frames, throw_other))
        return "another exception's";
    return check::has_frame(frames, throw_failure) ? "the thrower's" : "unknown";
}

} // namespace

// The test's name says which program this is; its output says what the catch block got.
TEST_CASE(catch_block_gets_the_throwers_trace_or_none)
{
    // An exception at the address the next one takes, traced if the library sees it.
    try {
        throw_other();
    } catch (const failure&) {
    }
    try {
        throw_failure();
    } catch (const failure&) {
        printf("trace at the catch: %s\n", seen(orvane_stacktrace_impl_current_exception_stacktrace()));
    }
}
