// Catches a throw made through another module and writes its trace to standard output in
// module+offset lines, as a program on a machine without its debug information would; the
// offline test reads them back into names with tools/orvane-symbolize.
#include <stdio.h>

#include <orvane/stacktrace/symbols.h>
#include <orvane/stacktrace/throwtrace.h>

#include "noinline.h"
#include "offline_relay.h"

namespace {

struct config_error {
    const char* what;
};

#ifdef OFFLINE_OTHER_BUILD
// Another build of the same program: a larger image, and so another identity.
volatile char other_build_padding[256 * 1024] = {1};
#endif

volatile int calls_returned;

} // namespace

// Inlined into its caller in every build type: the thrower's frame holds an inline chain.
__attribute__((always_inline)) inline void reject_letters(const char* text)
{
    if (text[0] < '0' || text[0] > '9')
        throw config_error{"port is not a number"}; // the thrower's line
}

TEST_FRAME void parse_port(const char* text)
{
    reject_letters(text); // the inlined call's line
    calls_returned = calls_returned + 1;
} // parse_port's end

int main()
{
    try {
        offline_relay(parse_port, "eighty");
    } catch (const config_error&) {
        const void* trace = orvane_stacktrace_impl_current_exception_stacktrace();
        static char text[64 * 1024];
        orvane_symbols_format_with(trace, ORVANE_SYMBOLS_SKIP_THROW_MACHINERY | ORVANE_SYMBOLS_MODULE_OFFSETS, text,
                                   sizeof text);
        fputs(text, stdout);
#ifdef OFFLINE_OTHER_BUILD
        calls_returned = other_build_padding[0];
#endif
        return trace ? 0 : 1;
    }
    return 2;
}
