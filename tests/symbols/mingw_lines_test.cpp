// GCC-ABI lines of optimised code under Wine: at each frame of a throw's trace, the line of the
// call the frame made, for the cases where Wine's dbghelp used to name another line (several
// line rows at one address, of which it keeps the first): a throw right after an inlined
// constructor, and a call in the second `try` block of a function. The lines are known from the
// source (__LINE__ on the line of the call); llvm-symbolizer names the same ones.
#include <stdio.h>
#include <string.h>

#include <stdexcept>
#include <vector>

#include <orvane/stacktrace/symbols.h>
#include <orvane/stacktrace/throwtrace.h>

#include "check.h"
#include "noinline.h"

namespace {

volatile int sink;

struct settings {
    int port;
    int retries;
    settings(int p) : port(p * 2), retries(p + 3) {}
};

struct port_error {
    int port;
    const char* why;
    port_error(int p) : port(p), why("bad port") {}
};

unsigned throw_line;   // the line of the throw below
unsigned second_line;  // the line of the call in the second try block

// The trace of the exception being handled, formatted from the thrower on.
void format_current(char (&text)[8192])
{
    orvane_symbols_format_with(orvane_stacktrace_impl_current_exception_stacktrace(),
                               ORVANE_SYMBOLS_SKIP_THROW_MACHINERY, text, sizeof text);
}

// The line the text gives for `function` ("  function  file:N"), or 0.
unsigned line_of(const char* text, const char* function, const char* file)
{
    char key[128];
    snprintf(key, sizeof key, "  %s  %s:", function, file);
    const char* at = strstr(text, key);
    return at ? unsigned(strtoul(at + strlen(key), nullptr, 10)) : 0;
}

} // namespace

extern "C" TEST_FRAME void throw_after_inlined_constructor(int p)
{
    settings s(p);
    throw_line = __LINE__; throw port_error(s.port);
}

extern "C" TEST_FRAME void two_try_blocks(int p, char (&text)[8192])
{
    try {
        throw_after_inlined_constructor(p);
    } catch (const port_error& e) {
        sink = e.port;
    }
    try {
        second_line = __LINE__; throw_after_inlined_constructor(p + 1);
    } catch (const port_error& e) {
        format_current(text);
    }
}

TEST_CASE(throw_after_an_inlined_constructor_and_a_call_in_a_second_try_block)
{
    static char text[8192];
    two_try_blocks(2, text);
    if (!CHECK_EQ_U64(throw_line, line_of(text, "throw_after_inlined_constructor", "mingw_lines_test.cpp")) ||
        !CHECK_EQ_U64(second_line, line_of(text, "two_try_blocks", "mingw_lines_test.cpp")))
        printf("%s", text);
    CHECK(strncmp(text, "#0   ", 5) == 0 && strstr(text, "throw_after_inlined_constructor") < strchr(text, '\n'));
}
