/*
 * Runs a function on a thread of its own, and starts this program again with CreateProcessA. The
 * child's output and error go into one pipe; the parent reads it, then waits for the process and
 * judges its exit code.
 */
#include "child_process.h"

#include <stdio.h>
#include <string.h>
#include <windows.h>

namespace {

DWORD WINAPI worker(void* body)
{
    reinterpret_cast<void (*)()>(body)();
    return 0;
}

} // namespace

void run_on_worker(void (*body)())
{
    HANDLE thread = CreateThread(nullptr, 0, worker, reinterpret_cast<void*>(body), 0, nullptr);
    WaitForSingleObject(thread, INFINITE);
}

bool run_self(const char* argument, char* out, size_t size, bool* aborted, char* end, size_t end_size)
{
    out[0] = '\0';
    // Room for the quote, a path of up to 259 characters, the closing quote and space, 32
    // characters of argument and the NUL: 295 of 324 bytes.
    char command[MAX_PATH + 64] = "\"";
    GetModuleFileNameA(nullptr, command + 1, MAX_PATH);
    strcat(command, "\" ");
    strncat(command, argument, 32);
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE read_end, write_end;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0))
        return false;
    // Both ends were created inheritable; only the write end is meant for the child.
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
        return false;
    // ReadFile reports the end of the output only once no write handle is left open, this one
    // included.
    CloseHandle(write_end);
    size_t used = 0;
    DWORD got = 0;
    while (used + 1 < size && ReadFile(read_end, out + used, DWORD(size - 1 - used), &got, nullptr) && got)
        used += got;
    out[used] = '\0';
    // Until the process has ended, GetExitCodeProcess gives STILL_ACTIVE, not an exit code.
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    *aborted = code == 3;
    snprintf(end, end_size, "exit code %lu", static_cast<unsigned long>(code));
    return true;
}
