/*
 * Runs this executable again through CreateProcessA with its standard output on an anonymous pipe,
 * collects at most 63 characters, then waits for the child and parses them if its exit code is 0.
 */
#include "first_call.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

namespace bench {

double figure_from_new_process(const char* argument)
{
    char exe[MAX_PATH + 1];
    // A path that does not fit is cut off and reported with the buffer's size, MAX_PATH + 1, which
    // the next test rejects.
    DWORD length = GetModuleFileNameA(nullptr, exe, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH)
        return -1;
    char command[MAX_PATH + 64];
    snprintf(command, sizeof command, "\"%s\" %s", exe, argument);

    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0))
        return -1;
    // The child needs the write end only, so the read end is taken out of what it inherits.
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup;
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = write_end;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION child;
    BOOL started = CreateProcessA(exe, command, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &child);
    // The parent's write end has to go before the loop, or ReadFile would keep waiting after the
    // child has exited.
    CloseHandle(write_end);
    double us = -1;
    if (started) {
        char out[64] = "";
        DWORD got = 0, n = 0;
        while (got + 1 < sizeof out && ReadFile(read_end, out + got, DWORD(sizeof out - 1 - got), &n, nullptr) && n)
            got += n;
        out[got] = '\0';
        WaitForSingleObject(child.hProcess, INFINITE);
        DWORD code = 1;
        GetExitCodeProcess(child.hProcess, &code);
        CloseHandle(child.hProcess);
        CloseHandle(child.hThread);
        if (code == 0)
            us = strtod(out, nullptr);
    }
    CloseHandle(read_end);
    return us > 0 ? us : -1;
}

} // namespace bench
