// A consumer's crash-report use: the program runs itself as a child whose worker thread lets an
// exception escape with crash reports on, and checks what the child wrote to standard error and
// how it ended (as abort ends a process, as without the report).
#include <stdio.h>
#include <string.h>

#include <orvane/stacktrace/crash_report.h>
#include <orvane/stacktrace/version.h>

#include "child_process.h"
#include "loaded_modules.h"

#ifdef _WIN32
#define NOINLINE __declspec(noinline)
#define LIBRARY_FILE(name) name CONSUMER_DLL_SUFFIX ".dll"
// Without debug information the trace names the program only.
#define FIRST_FRAME (CONSUMER_DEBUG_INFO ? "#0   consumer_crash.exe  consumer_crash_thrower" : "#0   consumer_crash.exe")
#else
#define NOINLINE __attribute__((noinline))
// The soname, which names the major version.
#define LIBRARY_FILE(name) "lib" name CONSUMER_DLL_SUFFIX ".so." SPELLED(ORVANE_STACKTRACE_VERSION_MAJOR)
#define SPELLED(number) SPELLED_DIGITS(number)
#define SPELLED_DIGITS(number) #number
// The symbol table names it in every configuration.
#define FIRST_FRAME "#0   consumer_crash  consumer_crash_thrower"
#endif

struct consumer_failure {
    int code;
};

NOINLINE void consumer_crash_thrower(int code)
{
    throw consumer_failure{code};
}

static void worker()
{
    consumer_crash_thrower(7);
}

static int crash()
{
    if (!orvane_crash_report_install(nullptr))
        return 2;
    run_on_worker(worker);
    return 1; // not reached: the worker's exception ends the process
}

static bool contains(const char* text, const char* part)
{
    if (strstr(text, part))
        return true;
    printf("consumer_crash: the report lacks \"%s\"\n", part);
    return false;
}

int main(int argc, char** argv)
{
    if (argc > 1 && strcmp(argv[1], "crash") == 0)
        return crash();
    bool ok = library_from_package(LIBRARY_FILE("orvane_crash_report"));
    static char report[65536];
    bool aborted = false;
    char end[64] = "not run";
    if (!run_self("crash", report, sizeof report, &aborted, end, sizeof end))
        aborted = false;
    printf("%s", report);
    if (!aborted) {
        printf("consumer_crash: the child ended with %s, not as abort ends a process\n", end);
        ok = false;
    }
    ok = contains(report, "orvane crash report: uncaught C++ exception on thread") && ok;
    ok = contains(report, "consumer_failure") && ok;
    // The trace starts at the thrower.
    ok = contains(report, FIRST_FRAME) && ok;
    if (ok)
        printf("consumer_crash: ok\n");
    return ok ? 0 : 1;
}
