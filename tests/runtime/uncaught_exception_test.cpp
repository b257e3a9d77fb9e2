// A C++ exception that no catch block takes ends the program through terminate(), as MSVC's C
// runtime does: the thread's terminate handler runs with the exception as the current one, and
// abort gives the exit code. The program runs itself as a child process to see its end.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "check.h"
#include "noinline.h"

using terminate_function = void(__cdecl*)();
extern "C" __declspec(dllimport) terminate_function __cdecl set_terminate(terminate_function);
extern "C" __declspec(dllimport) void** __cdecl __current_exception();

namespace {

struct escaping { int code; };
const escaping* thrown;

TEST_FRAME void throw_escaping()
{
    static escaping* volatile where;
    try {
        throw escaping{42};
    } catch (escaping& e) {
        where = &e;
        thrown = where;
        throw;
    }
}

void __cdecl terminate_handler()
{
    const EXCEPTION_RECORD* record = static_cast<const EXCEPTION_RECORD*>(*__current_exception());
    const bool current = record && record->ExceptionCode == 0xE06D7363 &&
                         reinterpret_cast<const escaping*>(record->ExceptionInformation[1]) == thrown;
    printf("terminate handler ran, the exception %s current\n", current ? "is" : "is not");
    fflush(stdout);
}

DWORD run_child(const char* mode, char* out, size_t size)
{
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    char command[MAX_PATH + 64];
    snprintf(command, sizeof command, "\"%s\" %s", exe, mode);
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE read_end, write_end;
    CreatePipe(&read_end, &write_end, &inherit, 0);
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA start = {};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdOutput = write_end;
    start.hStdError = write_end;
    PROCESS_INFORMATION process = {};
    DWORD code = 0xFFFFFFFF;
    out[0] = 0;
    if (CHECK(CreateProcessA(nullptr, command, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &process))) {
        CloseHandle(write_end);
        size_t used = 0;
        DWORD n;
        while (used + 1 < size && ReadFile(read_end, out + used, DWORD(size - 1 - used), &n, nullptr) && n)
            used += n;
        out[used] = 0;
        WaitForSingleObject(process.hProcess, 30000);
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    } else {
        CloseHandle(write_end);
    }
    CloseHandle(read_end);
    return code;
}

bool child_mode(int argc, char** argv)
{
    if (argc < 2)
        return false;
    set_terminate(terminate_handler);
    if (strcmp(argv[1], "escape") == 0)
        throw_escaping();
    if (strcmp(argv[1], "fault") == 0)
        RaiseException(0xE0001234, EXCEPTION_NONCONTINUABLE, 0, nullptr);
    printf("the program went on\n");
    return true;
}

char output[4096];

} // namespace

TEST_CASE(escaping_exception_runs_the_terminate_handler_then_abort)
{
    const DWORD code = run_child("escape", output, sizeof output);
    CHECK_EQ_U64(3, code);
    CHECK(strstr(output, "terminate handler ran, the exception is current") != nullptr);
    CHECK(strstr(output, "the program went on") == nullptr);
}

// A non-C++ exception is none of terminate's business: the process ends with its code.
TEST_CASE(other_exceptions_end_the_process_with_their_code)
{
    const DWORD code = run_child("fault", output, sizeof output);
    CHECK_EQ_U64(0xE0001234, code);
    CHECK(strstr(output, "terminate handler ran") == nullptr);
}

// The child runs before the tests, from a static initialiser of its own.
// The child's part runs from a static initialiser, before the harness's main looks at the
// arguments.
extern "C" __declspec(dllimport) int* __cdecl __p___argc();
extern "C" __declspec(dllimport) char*** __cdecl __p___argv();
static const bool is_child = child_mode(*__p___argc(), *__p___argv());
