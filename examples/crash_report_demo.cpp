// Crash reports: the program turns them on, then a worker thread lets an exception escape. The
// report names the exception and where it was thrown; then the program ends as it would have
// without it (abort: exit code 3 on Windows, SIGABRT on Linux).
#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

#include <orvane/stacktrace/crash_report.h>

#include "noinline.h"

#ifdef _MSC_VER
// The MSVC-ABI cross build has no C++ standard library: a std::exception with MSVC's layout, as
// real MSVC programs get from theirs.
namespace std {
class exception {
public:
    exception() noexcept : data_{nullptr, false} {}
    virtual ~exception() noexcept {}
    virtual const char* what() const { return data_.what ? data_.what : "Unknown exception"; }

private:
    struct {
        const char* what;
        bool do_free;
    } data_;
};
} // namespace std
#else
#include <exception>
#endif

struct config_error : std::exception {
    // Out of line, so that the throw's line is the one a release trace names, not this one.
    EXAMPLE_NOINLINE explicit config_error(const char* text) : message(text) {}
    const char* what() const noexcept override { return message; }
    const char* message;
};

// Written after each call below, so that no call becomes a jump that would drop its caller's
// frame from the release trace.
static volatile int calls_returned;

EXAMPLE_NOINLINE static void parse_port(const char* text)
{
    if (text[0] < '0' || text[0] > '9')
        throw config_error("port is not a number");
    calls_returned = calls_returned + 1;
}

EXAMPLE_NOINLINE static void load_settings()
{
    parse_port("eighty");
    calls_returned = calls_returned + 1;
}

#ifdef _WIN32
static DWORD WINAPI settings_worker(void*)
#else
static void* settings_worker(void*)
#endif
{
    load_settings();  // nothing catches it
    return 0;
}

int main()
{
    orvane_crash_report_install(nullptr);  // standard error only
#ifdef _WIN32
    HANDLE worker = CreateThread(nullptr, 0, settings_worker, nullptr, 0, nullptr);
    WaitForSingleObject(worker, INFINITE);
#else
    pthread_t worker;
    pthread_create(&worker, nullptr, settings_worker, nullptr);
    pthread_join(worker, nullptr);
#endif
    return 0;
}
