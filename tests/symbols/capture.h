// Known code addresses for the tests: each capture function records its own return address
// out of a call on one known line, as a stack trace would show it.
#ifndef ORVANE_TESTS_SYMBOLS_CAPTURE_H
#define ORVANE_TESTS_SYMBOLS_CAPTURE_H

#include <orvane/stacktrace/frames.h>

#include "noinline.h"

struct captured {
    const void* frame; // a return address inside the capture function
    unsigned line;     // the line of the call it returns from
    unsigned id;       // differs between functions, so that no linker folds two of them into one
};

// Defines `extern "C" void name(captured&)`. All on one line: the line the call is on is the
// line the macro is used on.
#define DEFINE_CAPTURE(linkage, name, number)                                                       \
    linkage TEST_FRAME void name(captured& c) { const void* f[1] = {nullptr}; c.id = number; c.line = __LINE__; orvane::stacktrace::detail::this_thread_frames::collect(f, 1, 1); c.frame = f[0]; }

#endif
