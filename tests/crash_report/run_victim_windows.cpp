/*
 * Runs the program that lies beside the test's own executable and collects what it prints through
 * two temporary files. run_victim opens both files as inheritable handles, passes them to the
 * child as its standard streams and waits for it. It then closes its own handles, reads the files
 * into the result and deletes them. If no start succeeds, the error text holds the reason instead.
 */
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include "run_victim.h"

const unsigned long abort_exit_code = 3;

namespace {

HANDLE inheritable_file(const char* path)
{
    // Handles are not inherited by default; without the TRUE here the child could not write to the
    // file.
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    return CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
}

} // namespace

void read_file(const char* path, char* buffer, size_t size)
{
    buffer[0] = 0;
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    // Stays 0 when ReadFile fails, so that the buffer then ends as an empty string.
    DWORD read = 0;
    ReadFile(file, buffer, DWORD(size - 1), &read, nullptr);
    buffer[read] = 0;
    CloseHandle(file);
}

void write_file(const char* path, const char* text)
{
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written;
    WriteFile(file, text, DWORD(strlen(text)), &written, nullptr);
    CloseHandle(file);
}

void remove_file(const char* path)
{
    DeleteFileA(path);
}

const char* temp_path(const char* name)
{
    static char paths[4][MAX_PATH];
    static int next;
    char* path = paths[next++ % 4];
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    // The folder from GetTempPathA already ends with a backslash, so the format puts none between
    // the two.
    snprintf(path, MAX_PATH, "%sorvane_crash_%lu_%s", folder, GetCurrentProcessId(), name);
    return path;
}

void run_victim(const char* args, run_result& r)
{
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    char* slash = strrchr(exe, '\\');
    strcpy(slash ? slash + 1 : exe, CRASH_VICTIM_EXE);
    char command[1024];
    // The quotes keep a program path with spaces in one piece, since CreateProcessA gets no
    // separate program name and takes it from this line.
    snprintf(command, sizeof command, "\"%s\" %s", exe, args);

    const char* out_path = temp_path("out.txt");
    const char* err_path = temp_path("err.txt");
    STARTUPINFOA start = {};
    start.cb = sizeof start;
    // Without this flag the three handles below are ignored. They also need the TRUE for handle
    // inheritance in the CreateProcessA call.
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    start.hStdOutput = inheritable_file(out_path);
    start.hStdError = inheritable_file(err_path);
    PROCESS_INFORMATION process = {};
    r.finished = false;
    r.exit_code = 0;
    // Wine has refused a start once in a whole test run (CreateProcess failed, nothing ran): a
    // start is tried again, and the last refusal is kept for the failure message.
    DWORD start_error = 0;
    bool started = false;
    for (int attempt = 0; attempt < 3 && !started; ++attempt) {
        started = CreateProcessA(nullptr, command, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &process);
        if (!started) {
            start_error = GetLastError();
            Sleep(200);
        }
    }
    if (started) {
        r.finished = WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0;
        if (!r.finished)
            TerminateProcess(process.hProcess, 99);
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        r.exit_code = code;
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    // These handles were opened without delete sharing, so the deletes below would fail while they
    // are open.
    CloseHandle(start.hStdOutput);
    CloseHandle(start.hStdError);
    read_file(out_path, r.out, sizeof r.out);
    read_file(err_path, r.err, sizeof r.err);
    // Must follow read_file, which would overwrite the message.
    if (!started)
        snprintf(r.err, sizeof r.err, "(the victim did not start: CreateProcess error %lu)\n", start_error);
    DeleteFileA(out_path);
    DeleteFileA(err_path);
}
