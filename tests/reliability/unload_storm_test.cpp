// The throw library loaded, used and unloaded again and again while worker threads keep
// exceptions going through its handler: every FreeLibrary really unmaps it, the process lives
// on, and the workers go on throwing after each unload.
#include <stdio.h>
#include <windows.h>

#include "check.h"
#include "storm.h"

TEST_CASE(unload_while_threads_throw)
{
    const unsigned cycles = storm::cycles(200);
    const bool quiet = storm::quiet_unload();
    storm::crowd workers(storm::worker_count(), {nullptr, nullptr});
    if (!CHECK(workers.started()))
        return;
    // Printed at once, so that a run that dies still shows what it was running.
    printf("  %u load cycles, %u workers%s\n", cycles, workers.size(),
           quiet ? ", held during each unload" : "");
    fflush(stdout);
    const ULONGLONG start = GetTickCount64();
    unsigned cycle = 0, missed_captures = 0;
    for (; cycle < cycles; ++cycle) {
        HMODULE library = LoadLibraryA(ORVANE_THROWTRACE_DLL);
        if (!CHECK(library != nullptr))
            break;
        const auto query = reinterpret_cast<storm::trace_query>(reinterpret_cast<void*>(
            GetProcAddress(library, "orvane_stacktrace_impl_current_exception_stacktrace")));
        if (!CHECK(query != nullptr)) {
            FreeLibrary(library);
            break;
        }
        missed_captures += !storm::catches(1 + cycle % 8, query);
        if (quiet && !CHECK(workers.hold(10000)))
            break;
        FreeLibrary(library);
        workers.release();
        // Anything left mapped would make every later cycle test that copy: stop here.
        if (!CHECK(storm::unloaded(ORVANE_THROWTRACE_DLL, library)) ||
            !CHECK(GetModuleHandleA(ORVANE_FRAMES_DLL) == nullptr))
            break;
        // A handler left behind in the chain would fault on this throw.
        if (!CHECK(storm::catches(2, nullptr)) || !CHECK(workers.all_advance(10000))) {
            workers.describe();
            break;
        }
    }
    const ULONGLONG elapsed = GetTickCount64() - start;
    CHECK(workers.stop());
    const storm::worker seen = workers.totals();
    CHECK_EQ_U64(cycles, cycle);
    CHECK_EQ_U64(0, missed_captures);
    CHECK_EQ_U64(0, seen.wrong_catches);
    CHECK_EQ_U64(seen.raises, workers.raises_resumed());
    printf("  figure: unload storm: %u load cycles under %u throwing threads in %llu ms; "
           "%lld throws, %lld raised codes on the threads\n",
           cycle, workers.size(), elapsed, seen.throws, seen.raises);
}
