// C++ throws late in a thread's exit, after or before the throw library released that thread's
// table: the loader detaches modules from an ending thread in the reverse order of their
// initialisation, so loading the probe DLL first makes its exit code run after the release.
// Each case loads the two DLLs in its own order: run one case per process (CTest does).
#include <stdio.h>
#include <windows.h>

#include "check.h"
#include "iat_heap_stubs.h"
#include "noinline.h"
#include "thread_exit_probe.h"

namespace {

using connect_fn = void (*)(trace_query_fn, switch_query_fn);
using arm_fn = void (*)(late_reports*);

template <typename F>
F lookup(HMODULE module, const char* name)
{
    F f = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    CHECK(f != nullptr);
    return f;
}

struct error { int id; };
TEST_FRAME void throw_outer() { throw error{1}; }
TEST_FRAME void throw_inner() { throw error{2}; }

arm_fn arm;
late_reports reports;
// Each piece of exit code runs before or after the library's release as the load order says,
// but for winpthreads' (key destructors and libstdc++'s hook), which runs after both DLLs'.
struct late_code_entry {
    const char* name;
    const late_report* report;
    bool follows_load_order;
};
const late_code_entry late_code[] = {
    {"thread_local destructor", &reports.thread_local_destructor, true},
    {"DllMain", &reports.dll_main_detach, true},
#ifndef _MSC_VER
    {"pthread key destructor", &reports.pthread_key_destructor, false},
    {"libstdc++ thread-exit hook", &reports.runtime_thread_exit_hook, false},
#endif
};
bool worker_had_traces;
bool worker_throws;

// Leaves the thread's table with two slots and their buffers, for its exit to release; or
// leaves the thread untouched, so that the late throws are its first.
DWORD WINAPI worker(void* trace_query)
{
    arm(&reports);
    if (!worker_throws)
        return 0;
    const trace_query_fn trace = reinterpret_cast<trace_query_fn>(trace_query);
    try {
        throw_outer();
    } catch (const error&) {
        try {
            throw_inner();
        } catch (const error&) {
            worker_had_traces = trace() != nullptr;
        }
        worker_had_traces = worker_had_traces && trace() != nullptr;
    }
    return 0;
}

bool frames_show(const late_report& report)
{
    if (!report.thrower)
        return false;
    const void* start = check::function_start(report.thrower);
    for (int i = 0; i < 512 && report.frames[i]; ++i)
        if (check::function_of(report.frames[i]) == start)
            return true;
    return false;
}

// Loads the DLLs in the given order, runs the worker to its end with the throw library's heap
// imports stubbed, and checks what every late throw could do whatever the order.
void run_worker(bool probe_first, bool throws_first)
{
    worker_throws = throws_first;
    CHECK(GetModuleHandleA(ORVANE_THROWTRACE_DLL) == nullptr);
    HMODULE probe = nullptr, library = nullptr;
    if (probe_first)
        probe = LoadLibraryA(THREAD_EXIT_PROBE_DLL);
    library = LoadLibraryA(ORVANE_THROWTRACE_DLL);
    if (!probe_first)
        probe = LoadLibraryA(THREAD_EXIT_PROBE_DLL);
    CHECK(probe != nullptr && library != nullptr);
    if (!probe || !library)
        return;
    const trace_query_fn trace = lookup<trace_query_fn>(library, "orvane_stacktrace_impl_current_exception_stacktrace");
    const switch_query_fn capture = lookup<switch_query_fn>(library, "orvane_stacktrace_impl_ref_capture_stacktraces_at_throw");
    arm = lookup<arm_fn>(probe, "thread_exit_probe_arm");
    const connect_fn connect = lookup<connect_fn>(probe, "thread_exit_probe_connect");
    if (!trace || !capture || !arm || !connect)
        return;
    connect(trace, capture);

    heap_stubs::scope stubs(library);
    CHECK(stubs.active());
    HANDLE thread = CreateThread(nullptr, 0, worker, reinterpret_cast<void*>(trace), 0, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CHECK(worker_had_traces == throws_first);
    // Under the heap checker, freed blocks are held back and filled: this finds a late write
    // to one of them.
    CHECK(HeapValidate(GetProcessHeap(), 0, nullptr));

    // The thread's exit released its table, late captures included, and a late throw after the
    // release took nothing that no one frees.
    const heap_stubs::ledger after = heap_stubs::read();
    CHECK_EQ_U64(0, after.live_blocks);
    CHECK_EQ_U64(0, after.foreign_frees);

    for (const late_code_entry& code : late_code) {
        const late_report* report = code.report;
        printf("  %s: trace %p, nested %p, after %p, switch %p\n", code.name, report->trace,
               report->nested_trace, report->trace_after,
               static_cast<const void*>(report->capture_switch));
        CHECK(report->ran);
        CHECK(report->caught);
        CHECK(report->nested_caught);
        CHECK(report->capture_switch != nullptr);
        CHECK(report->capture_on);
    }
}

// Null although capture is on: the table was already released when these throws came.
void expect_no_traces(const late_report& report)
{
    CHECK(report.trace == nullptr);
    CHECK(report.nested_trace == nullptr);
    CHECK(report.trace_after == nullptr);
}

void expect_traces(const late_report& report)
{
    CHECK(frames_show(report));
    CHECK(report.nested_trace != nullptr);
    CHECK(report.nested_trace != report.trace);
    CHECK_EQ(report.trace, report.trace_after);
}

void check_late_traces(bool before_release)
{
    for (const late_code_entry& code : late_code) {
        if (before_release && code.follows_load_order)
            expect_traces(*code.report);
        else
            expect_no_traces(*code.report);
    }
}

} // namespace

TEST_CASE(exit_code_after_table_release)
{
    run_worker(true, true);
    check_late_traces(false);
}

TEST_CASE(exit_code_before_table_release)
{
    run_worker(false, true);
    check_late_traces(true);
}

// The thread's first throws come late in its exit: after the library's exit step they make no
// table, before it the step releases the table they made.
TEST_CASE(first_throw_after_table_release)
{
    run_worker(true, false);
    check_late_traces(false);
}

TEST_CASE(first_throw_before_table_release)
{
    run_worker(false, false);
    check_late_traces(true);
}

// Show that the runs under the heap checker would see a late write to a freed table (found by
// the validation after the worker's end), or a second free of it.
TEST_CASE(heap_checker_canary_write_after_free)
{
    HANDLE heap = GetProcessHeap();
    volatile unsigned char* block = static_cast<unsigned char*>(HeapAlloc(heap, 0, 64));
    HeapFree(heap, 0, const_cast<unsigned char*>(block));
    block[8] = 0x5a;
    HeapValidate(heap, 0, nullptr);
}

TEST_CASE(heap_checker_canary_double_free)
{
    HANDLE heap = GetProcessHeap();
    void* block = HeapAlloc(heap, 0, 64);
    HeapFree(heap, 0, block);
    HeapFree(heap, 0, block);
}
