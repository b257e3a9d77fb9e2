// The probe DLL of thread_exit_probe.h.
#define THREAD_EXIT_PROBE_BUILDING
#include "thread_exit_probe.h"

#include <windows.h>

#ifndef _MSC_VER
#include <pthread.h>
#endif

#include "noinline.h"

namespace {

// Both pointers must be set through thread_exit_probe_connect before an armed thread ends, since
// the exit code calls them without a null check.
trace_query_fn trace_query;
switch_query_fn switch_query;

struct late_error { int id; };
TEST_FRAME void throw_late() { throw late_error{1}; }
TEST_FRAME void throw_late_nested() { throw late_error{2}; }

// Each exit path ends here with its own report. The trace is queried before and after a nested
// throw, so a test can tell whether the nested one disturbed it. The ran flag is set first, so it
// shows that the code was entered even if the throw never reaches its catch block.
void throw_catch_and_ask(late_report& report)
{
    report.ran = true;
    try {
        throw_late();
    } catch (const late_error&) {
        report.caught = true;
        report.trace = trace_query();
        report.thrower = reinterpret_cast<const void*>(throw_late);
        // Copied here: the buffer may be gone by the time the test program looks.
        const void* const* frames = static_cast<const void* const*>(report.trace);
        // A null trace copies nothing. At most entries 0 to 510 are written, so in a report that
        // began zeroed entry 511 remains as the terminator.
        for (int i = 0; frames && i < 511 && frames[i]; ++i)
            report.frames[i] = frames[i];
        try {
            throw_late_nested();
        } catch (const late_error&) {
            report.nested_caught = true;
            report.nested_trace = trace_query();
        }
        report.trace_after = trace_query();
    }
    report.capture_switch = switch_query();
    report.capture_on = report.capture_switch && *report.capture_switch;
}

// Plain data with a constant initialiser: readable through the whole thread exit.
thread_local late_reports* armed_reports = nullptr;

// The report is null until the thread is armed, so other threads' destructors do nothing.
struct exit_code_in_destructor {
    late_report* report = nullptr;
    ~exit_code_in_destructor()
    {
        if (report)
            throw_catch_and_ask(*report);
    }
};
thread_local exit_code_in_destructor destructor_probe;

#ifndef _MSC_VER
pthread_key_t exit_key;
// Pthreads calls a key's destructor only for a thread whose value is not null, and passes that
// value, here the report set when arming.
bool exit_key_made = pthread_key_create(&exit_key, [](void* report) {
    throw_catch_and_ask(*static_cast<late_report*>(report));
}) == 0;

// libstdc++'s own registration, not the module-local one that this DLL links ahead of it.
using thread_atexit_fn = int (*)(void (*)(void*), void*, void*);
void arm_runtime_hook(late_report* report)
{
    // Only finds a runtime that is already loaded. Without it, or without the export, nothing is
    // registered and the report stays untouched.
    HMODULE runtime = GetModuleHandleA("libstdc++-6.dll");
    const thread_atexit_fn thread_atexit = runtime ? reinterpret_cast<thread_atexit_fn>(
        reinterpret_cast<void*>(GetProcAddress(runtime, "__cxa_thread_atexit"))) : nullptr;
    if (thread_atexit)
        thread_atexit([](void* r) { throw_catch_and_ask(*static_cast<late_report*>(r)); }, report,
                      &exit_key);
}
#endif

} // namespace

void thread_exit_probe_connect(trace_query_fn trace, switch_query_fn capture)
{
    trace_query = trace;
    switch_query = capture;
}

// Must run on the thread whose exit is to be observed, as it sets thread-local state; the reports
// must outlive that thread.
void thread_exit_probe_arm(late_reports* reports)
{
    armed_reports = reports;
    destructor_probe.report = &reports->thread_local_destructor;
#ifndef _MSC_VER
    if (exit_key_made)
        pthread_setspecific(exit_key, &reports->pthread_key_destructor);
    arm_runtime_hook(&reports->runtime_thread_exit_hook);
#endif
}

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    // The loader makes this call on the ending thread itself, so armed_reports is that thread's
    // own and is null if it was never armed.
    if (reason == DLL_THREAD_DETACH && armed_reports) {
        throw_catch_and_ask(armed_reports->dll_main_detach);
        armed_reports = nullptr;
    }
    return TRUE;
}
