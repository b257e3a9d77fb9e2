// A catch block learns where its exception was thrown: the program throws through a few named
// functions, catches the exception in main, takes the trace recorded at the throw (a copy of its
// own, through the C++ front end), and prints it with orvane_symbols.
#include <stdio.h>

#include <orvane/stacktrace/trace_text.h>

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
#ifdef ORVANE_STACKTRACE_HAVE_TRACE
        const auto where = orvane::stacktrace::trace::from_current_exception();
        // From the throwing function on: the raise and throw functions before it are left out.
        const std::string text = to_string(where, ORVANE_SYMBOLS_SKIP_THROW_MACHINERY);
        fputs(text.empty() ? "  (no trace recorded)\n" : text.c_str(), stdout);
        if (text.empty())
            return 1;
#else
        // The MSVC-ABI cross build has no C++ standard library: the C functions, into a buffer.
        char text[4096];
        orvane_symbols_format_with(orvane_stacktrace_impl_current_exception_stacktrace(),
                                   ORVANE_SYMBOLS_SKIP_THROW_MACHINERY, text, sizeof text);
        fputs(text[0] ? text : "  (no trace recorded)\n", stdout);
        if (!text[0])
            return 1;
#endif
    }
    return 0;
}
