// A consumer's crash-report use: the program runs itself as a child whose worker thread lets an
// exception escape with crash reports on, and checks what the child wrote to standard error and
// how it ended (abort's exit code, as without the report).
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include <orvane/stacktrace/crash_report.h>

#include "loaded_modules.h"

struct consumer_failure {
    int code;
};

__declspec(noinline) void consumer_crash_thrower(int code)
{
    throw consumer_failure{code};
}

static DWORD WINAPI worker(void*)
{
    consumer_crash_thrower(7);
    return 0;
}

static int crash()
{
    if (!orvane_crash_report_install(nullptr))
        return 2;
    HANDLE thread = CreateThread(nullptr, 0, worker, nullptr, 0, nullptr);
    WaitForSingleObject(thread, INFINITE);
    return 1; // not reached: the worker's exception ends the process
}

// Runs this program with "crash", its standard error and output into `out`; the exit code.
static DWORD run_child(char* out, size_t size)
{
    char command[MAX_PATH + 16] = "\"";
    GetModuleFileNameA(nullptr, command + 1, MAX_PATH);
    strcat(command, "\" crash");
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE read_end, write_end;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0))
        return ~DWORD(0);
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA start;
    memset(&start, 0, sizeof start);
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    start.hStdOutput = write_end;
    start.hStdError = write_end;
    PROCESS_INFORMATION child;
    if (!CreateProcessA(nullptr, command, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &child))
        return ~DWORD(0);
    CloseHandle(write_end);
    size_t used = 0;
    DWORD got = 0;
    while (used + 1 < size && ReadFile(read_end, out + used, DWORD(size - 1 - used), &got, nullptr) && got)
        used += got;
    out[used] = '\0';
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    return code;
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
    bool ok = library_from_package("orvane_crash_report" CONSUMER_DLL_SUFFIX ".dll");
    static char report[65536];
    const DWORD code = run_child(report, sizeof report);
    printf("%s", report);
    if (code != 3) {
        printf("consumer_crash: the child ended with %lu, not abort's 3\n", static_cast<unsigned long>(code));
        ok = false;
    }
    ok = contains(report, "orvane crash report: uncaught C++ exception on thread") && ok;
    ok = contains(report, "consumer_failure") && ok;
    // The trace starts at the thrower (named where the build has debug information).
    ok = contains(report, CONSUMER_DEBUG_INFO ? "#0   consumer_crash.exe  consumer_crash_thrower"
                                              : "#0   consumer_crash.exe") &&
         ok;
    if (ok)
        printf("consumer_crash: ok\n");
    return ok ? 0 : 1;
}
