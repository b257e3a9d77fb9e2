// A throw from deeper than a frame buffer holds: the catch block gets the innermost 511 return
// addresses and the null end, through the DLL's own handler.
#include <orvane/stacktrace/throwtrace.h>

#include <stdio.h>

#include "check.h"
#include "frame_search.h"
#include "noinline.h"

namespace {

struct error { int depth; };
volatile int sink;

TEST_FRAME void throw_at_depth(int depth)
{
    if (depth > 0)
        throw_at_depth(depth - 1);
    else
        throw error{depth};
    sink = depth;
}

} // namespace

TEST_CASE(trace_deeper_than_the_buffer_keeps_the_innermost_511_frames)
{
    const int depths[] = {512, 600, 2000};
    const void* start = check::function_start(reinterpret_cast<const void*>(throw_at_depth));
    for (int depth : depths) {
        try {
            throw_at_depth(depth);
        } catch (const error&) {
            const void* const* frames =
                static_cast<const void* const*>(orvane_stacktrace_impl_current_exception_stacktrace());
            if (!CHECK(frames != nullptr))
                continue;
            bool ok = CHECK_EQ_U64(511, check::frame_count(frames));
            // Innermost first: after the few frames of the throw itself, every entry to the
            // last is a frame of the recursion.
            const size_t at = check::frame_index(frames, throw_at_depth);
            ok &= CHECK(at < 16);
            size_t outside = 0;
            for (size_t i = at; i < 511 && at < 16; ++i)
                outside += check::function_of(frames[i]) != start;
            ok &= CHECK_EQ_U64(0, outside);
            if (!ok)
                printf("    thrown at depth %d\n", depth);
        }
    }
}
