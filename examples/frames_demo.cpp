// Prints its own stack as orvane_frames collects it, a line a frame, with the names and source
// lines that the debug information gives.
#include <stdio.h>

#include <orvane/stacktrace/frames.h>

#include "noinline.h"
#include "print_trace.h"

// Written after each call below, so that no call becomes a jump that would drop its caller's
// frame from the release trace.
static volatile int calls_returned;

EXAMPLE_NOINLINE static void show_stack()
{
    const size_t max_frames = 64;
    const void* frames[max_frames + 1];
    size_t count = orvane::stacktrace::detail::this_thread_frames::collect(frames, max_frames, 0);
    frames[count] = nullptr;
    printf("this_thread_frames::collect returned %zu frames:\n", count);
    // Past the thread's start routine the platform walk may run into what is not a frame;
    // print_trace stops at the first null.
    print_trace(frames);
}

EXAMPLE_NOINLINE static void parse_config()
{
    show_stack();
    calls_returned = calls_returned + 1;
}

EXAMPLE_NOINLINE static void load_settings()
{
    parse_config();
    calls_returned = calls_returned + 1;
}

int main()
{
    load_settings();
    return 0;
}
