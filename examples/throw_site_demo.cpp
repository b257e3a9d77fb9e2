// A catch block learns where its exception was thrown: the program throws through a few named
// functions, catches the exception in main, asks orvane_throwtrace for the trace recorded at the
// throw, and prints it with orvane_symbols.
#include <stdio.h>

#include <orvane/stacktrace/symbols.h>
#include <orvane/stacktrace/throwtrace.h>

#include "noinline.h"

struct config_error {
    const char* what;
};

// Written after each call below, so that no call becomes a jump that would drop its caller's
// frame from the release trace.
static volatile int calls_returned;

EXAMPLE_NOINLINE static void parse_port(const char* text)
{
    if (text[0] < '0' || text[0] > '9')
        throw config_error{"port is not a number"};
    calls_returned = calls_returned + 1;
}

EXAMPLE_NOINLINE static void parse_config(const char* text)
{
    parse_port(text);
    calls_returned = calls_returned + 1;
}

EXAMPLE_NOINLINE static void load_settings()
{
    parse_config("eighty");
    calls_returned = calls_returned + 1;
}

int main()
{
    try {
        load_settings();
    } catch (const config_error& error) {
        printf("caught config_error: %s\nthrown at:\n", error.what);
        char text[4096];
        // From the throwing function on: the raise and throw functions before it are left out.
        orvane_symbols_format_with(orvane_stacktrace_impl_current_exception_stacktrace(),
                                   ORVANE_SYMBOLS_SKIP_THROW_MACHINERY, text, sizeof text);
        fputs(text[0] ? text : "  (no trace recorded)\n", stdout);
        if (!text[0])
            return 1;
    }
    return 0;
}
