// Two copies of the throw library in one process, the debug and the release DLL: this program
// links the one of its own configuration, and its worker threads throw and check their own
// traces through it, while the main thread loads and unloads a plugin built in the other
// configuration, which brings the other copy in with it and takes it out again. Each unload
// really unmaps the plugin and the other copy, both copies record every throw meanwhile, and
// the workers go on throwing after each unload.
//
// The plugin comes from the sibling build tree of the other configuration (build/<preset>/bin,
// as the presets lay them out): without it the test is skipped.
#include <orvane/stacktrace/throwtrace.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "check.h"
#include "frame_search.h"
#include "storm.h"

namespace {

constexpr int skipped = 77;

using trace_verifier = bool (*)(const void* trace, const void* thrower, const void* caller);
using plugin_throw = bool (*)(trace_verifier);

// Called in the plugin's catch block: the plugin's copy recorded its throw, and so did ours.
bool both_copies_recorded(const void* trace, const void* thrower, const void* caller)
{
    return check::has_call(trace, thrower, caller) &&
           check::has_call(orvane_stacktrace_impl_current_exception_stacktrace(), thrower, caller);
}

// The plugin of the other configuration, in the sibling tree of this program's build tree.
bool plugin_path(char* path, DWORD size)
{
    char folder[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, folder, MAX_PATH);
    char* name = n && n < MAX_PATH ? strrchr(folder, '\\') : nullptr;
    if (!name)
        return false;
    *name = 0;
    char relative[2 * MAX_PATH];
    snprintf(relative, sizeof relative, "%s\\..\\..\\%s\\bin\\%s", folder, STORM_OTHER_PRESET,
             STORM_PLUGIN_DLL);
    const DWORD full = GetFullPathNameA(relative, size, path, nullptr);
    return full && full < size;
}

// Wine's stack walk looks up each frame's module in the loader's list without a lock, so a walk
// during any FreeLibrary can fault in ntdll (seen with a plain DLL and no library of ours).
// There our copy stops capturing on the workers while the other copy unloads; the other copy's
// own walks end at its detach, before the loader changes the list. On Windows unwinding keeps
// a table of its own, under its own lock.
bool walks_race_unloads()
{
    return GetProcAddress(GetModuleHandleA("ntdll.dll"), "wine_get_version") != nullptr;
}

} // namespace

TEST_CASE(plugin_with_the_other_copy_unloads_while_threads_throw)
{
    char path[MAX_PATH];
    if (!CHECK(plugin_path(path, MAX_PATH)))
        return;
    if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) {
        printf("skipped: %s is missing: build the %s preset first\n", path, STORM_OTHER_PRESET);
        fflush(stdout);
        exit(skipped);
    }
    printf("  plugin: %s\n", path);

    const unsigned cycles = storm::cycles(200);
    const bool quiet = storm::quiet_unload();
    storm::crowd workers(storm::worker_count(), {orvane_stacktrace_impl_current_exception_stacktrace,
                                                 orvane_stacktrace_impl_ref_capture_stacktraces_at_throw});
    // Held workers walk nothing.
    const bool pause_captures = !quiet && walks_race_unloads();
    if (!CHECK(workers.started()))
        return;
    // Printed at once, so that a run that dies still shows what it was running.
    printf("  %u plugin load cycles, %u workers%s\n", cycles, workers.size(),
           quiet ? ", held during each unload" : pause_captures ? ", not capturing during each unload" : "");
    fflush(stdout);
    const ULONGLONG start = GetTickCount64();
    unsigned cycle = 0, missed_captures = 0;
    for (; cycle < cycles; ++cycle) {
        // The plugin's own folder first, where the other copy lies.
        HMODULE plugin = LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (!CHECK(plugin != nullptr))
            break;
        HMODULE other_copy = GetModuleHandleA(STORM_OTHER_THROWTRACE_DLL);
        HMODULE other_frames = GetModuleHandleA(STORM_OTHER_FRAMES_DLL);
        const auto run = reinterpret_cast<plugin_throw>(
            reinterpret_cast<void*>(GetProcAddress(plugin, "storm_plugin_throw")));
        if (!CHECK(other_copy != nullptr && other_frames != nullptr && run != nullptr)) {
            FreeLibrary(plugin);
            break;
        }
        missed_captures += !run(both_copies_recorded);
        // Our copy goes on capturing on this thread while the other is there.
        missed_captures +=
            !storm::catches(1 + cycle % 8, orvane_stacktrace_impl_current_exception_stacktrace);
        if ((quiet && !CHECK(workers.hold(10000))) ||
            (pause_captures && !CHECK(workers.capture(false, 10000))))
            break;
        FreeLibrary(plugin);
        workers.release();
        if (pause_captures && !CHECK(workers.capture(true, 10000)))
            break;
        if (!CHECK(storm::unloaded(STORM_PLUGIN_DLL, plugin)) ||
            !CHECK(storm::unloaded(STORM_OTHER_THROWTRACE_DLL, other_copy)) ||
            !CHECK(storm::unloaded(STORM_OTHER_FRAMES_DLL, other_frames)))
            break;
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
    CHECK_EQ_U64(0, seen.wrong_traces);
    CHECK_EQ_U64(seen.raises, workers.raises_resumed());
    CHECK(storm::catches(3, orvane_stacktrace_impl_current_exception_stacktrace));
    printf("  figure: unload storm, two copies: %u plugin load cycles under %u throwing threads "
           "in %llu ms; %lld throws, %lld raised codes on the threads\n",
           cycle, workers.size(), elapsed, seen.throws, seen.raises);
}
