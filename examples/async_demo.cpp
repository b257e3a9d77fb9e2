// A throw site that travels between threads: a task run by std::async throws on its worker
// thread, and main, which waits for the result, catches the exception out of future::get(). The
// trace it gets is the one recorded where the task threw, on the worker: the exception carries
// it through the std::exception_ptr that the future hands over. (GCC ABI: MinGW-w64 and Linux.)
#include <stdio.h>

#include <orvane/stacktrace/trace_text.h>

#include <future>

#include "noinline.h"

struct config_error {
    const char* what;
};

// Written after each call below, so that no call becomes a jump that would drop its caller's
// frame from the release trace.
static volatile int calls_returned;

EXAMPLE_NOINLINE static int parse_port(const char* text)
{
    if (text[0] < '0' || text[0] > '9')
        throw config_error{"port is not a number"};
    calls_returned = calls_returned + 1;
    return text[0] - '0';
}

EXAMPLE_NOINLINE static int load_settings_in_background()
{
    const int port = parse_port("eighty");
    calls_returned = calls_returned + 1;
    return port;
}

int main()
{
    std::future<int> settings = std::async(std::launch::async, load_settings_in_background);
    try {
        printf("port %d\n", settings.get());
    } catch (const config_error& error) {
        printf("caught config_error from the worker thread: %s\nthrown at:\n", error.what);
        const auto where = orvane::stacktrace::trace::from_current_exception();
        const std::string text = to_string(where, ORVANE_SYMBOLS_SKIP_THROW_MACHINERY);
        fputs(text.empty() ? "  (no trace recorded)\n" : text.c_str(), stdout);
        if (text.empty())
            return 1;
    }
    return 0;
}
