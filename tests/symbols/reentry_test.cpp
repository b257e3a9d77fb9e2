// A thread that comes back into the library while its own call holds the library's lock: a
// fault inside that call, seen by a vectored handler on the same thread (as a crash report's
// filter would see it), which formats a trace. The handler's call must return at once with what
// the loader alone tells (module+offset), and the interrupted call must finish with full names.
//
// The fault is real: the header page of a DLL on the trace is made a guard page, and the first
// read of those headers, which the library makes while it checks which module DbgHelp holds
// there, raises STATUS_GUARD_PAGE_VIOLATION and takes the guard away.
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include <orvane/stacktrace/symbols.h>

#include "capture.h"
#include "check.h"
#include "late.h"

DEFINE_CAPTURE(extern "C", reentry_capture, 20)

namespace {

struct scenario {
    const void* frames[3];
    char full[2048];          // the trace formatted with nothing interrupted
    char interrupted[2048];   // the call the fault interrupted
    char nested[2048];        // the handler's call on the same thread
    char again[2048];         // the same thread afterwards
    unsigned handler_calls;
    DWORD thread;
};

scenario s;

LONG CALLBACK on_guard_page(EXCEPTION_POINTERS* e)
{
    if (e->ExceptionRecord->ExceptionCode != STATUS_GUARD_PAGE_VIOLATION || GetCurrentThreadId() != s.thread)
        return EXCEPTION_CONTINUE_SEARCH;
    ++s.handler_calls;
    orvane_symbols_format(s.frames, s.nested, sizeof s.nested);
    // The guard went with the fault: the read that faulted now succeeds.
    return EXCEPTION_CONTINUE_EXECUTION;
}

DWORD WINAPI run_scenario(void*)
{
    HMODULE late = GetModuleHandleA(SYMBOLS_LATE_DLL);
    orvane_symbols_format(s.frames, s.full, sizeof s.full);
    DWORD old = 0;
    if (!CHECK(VirtualProtect(late, 1, PAGE_READONLY | PAGE_GUARD, &old)))
        return 0;
    s.thread = GetCurrentThreadId();
    void* handler = AddVectoredExceptionHandler(1, on_guard_page);
    orvane_symbols_format(s.frames, s.interrupted, sizeof s.interrupted);
    RemoveVectoredExceptionHandler(handler);
    VirtualProtect(late, 1, old, &old);
    orvane_symbols_format(s.frames, s.again, sizeof s.again);
    return 0;
}

DWORD WINAPI format_full(void* text)
{
    orvane_symbols_format(s.frames, static_cast<char*>(text), sizeof s.full);
    return 0;
}

// A deadlock would hold the library's lock for good: report it and end the program.
void run_or_give_up(LPTHREAD_START_ROUTINE routine, void* argument, const char* what)
{
    HANDLE thread = CreateThread(nullptr, 0, routine, argument, 0, nullptr);
    if (!CHECK(thread != nullptr))
        ExitProcess(1);
    if (!CHECK_EQ_U64(WAIT_OBJECT_0, WaitForSingleObject(thread, 30000))) {
        printf("    %s did not return within 30 s: deadlocked\n", what);
        fflush(stdout);
        ExitProcess(1);
    }
    CloseHandle(thread);
}

const char* exe_name()
{
    static char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, sizeof path);
    const char* name = strrchr(path, '\\');
    return name ? name + 1 : path;
}

unsigned long long offset_in(const char* module, const void* address)
{
    return static_cast<unsigned long long>(static_cast<const char*>(address) -
                                           reinterpret_cast<const char*>(GetModuleHandleA(module)));
}

} // namespace

TEST_CASE(a_fault_inside_the_lock_formats_from_the_loader_without_deadlock)
{
    captured in_exe, in_late;
    reentry_capture(in_exe);
    if (!capture_in_late_dll(in_late))
        return;
    s.frames[0] = in_late.frame;
    s.frames[1] = in_exe.frame;
    s.frames[2] = nullptr;

    run_or_give_up(run_scenario, nullptr, "the thread with the fault");

    if (!CHECK_EQ_U64(1, s.handler_calls))
        printf("    the guard page never faulted inside the library's call\n");
    char expected[512];
    snprintf(expected, sizeof expected, "#0   %s+0x%llx\n#1   %s+0x%llx\n", SYMBOLS_LATE_DLL,
             offset_in(SYMBOLS_LATE_DLL, in_late.frame), exe_name(), offset_in(exe_name(), in_exe.frame));
    CHECK_EQ(expected, s.nested);
    // Full names, before the fault, around it and after it; on another thread too, so the lock
    // was given back.
    CHECK(strstr(s.full, "  late_capture  late_dll.cpp:") != nullptr);
    CHECK(strstr(s.full, "  reentry_capture  reentry_test.cpp:") != nullptr);
    CHECK_EQ(s.full, s.interrupted);
    CHECK_EQ(s.full, s.again);
    static char elsewhere[sizeof s.full];
    run_or_give_up(format_full, elsewhere, "another thread's call after it");
    CHECK_EQ(s.full, elsewhere);
}
