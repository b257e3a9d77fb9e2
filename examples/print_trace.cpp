#include "print_trace.h"

#include <stdio.h>
#include <stdlib.h>

#include <orvane/stacktrace/symbols.h>

void print_trace(const void* const* frames)
{
    char fixed[8192];
    size_t needed = orvane_symbols_format(frames, fixed, sizeof fixed);
    if (needed <= sizeof fixed) {
        fputs(fixed, stdout);
        return;
    }
    // A deep trace: one more call with a buffer of the size asked for.
    char* text = static_cast<char*>(malloc(needed));
    if (!text) {
        fputs(fixed, stdout);
        return;
    }
    orvane_symbols_format(frames, text, needed);
    fputs(text, stdout);
    free(text);
}
