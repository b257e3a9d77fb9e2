// The time orvane_symbols takes to format a 20-frame trace of the program's own code: cold (the
// first call in a fresh process, which sets DbgHelp up and reads the debug information of the
// modules on the trace) and warm (the same trace again in the same process). ./run bench runs
// it for both C++ ABIs. The warm figure is split per frame into the time spent inside DbgHelp's
// lookups (symbol, line, inline frames) and the library's own share (everything else: finding and
// holding modules, DbgHelp's module bookkeeping, text), timed by stubs between the library and
// the functions it calls (symbols_split_windows.h).
//
//   orvane_symbols_bench [--csv FILE] [--rounds N] [--processes N]
//
// A process has one first call: the cold figure is the median over --processes fresh processes
// (this program started again with --first-call), each timing its own first call.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <orvane/stacktrace/frames.h>
#include <orvane/stacktrace/symbols.h>

#include "clock.h"
#include "stats.h"
#include "symbols_split_windows.h"

namespace {

const size_t trace_frames = 20;
const void* trace[trace_frames + 1];
char text[16384];

// Recursion gives a trace of real return addresses through the executable, as a thrown
// exception's trace would be.
__declspec(noinline) size_t descend(unsigned depth)
{
    if (depth == 0)
        return orvane::stacktrace::detail::this_thread_frames::collect(trace, trace_frames, 0);
    size_t n = descend(depth - 1);
    // Keeps the call a call: no tail call would leave its frame out.
    trace[trace_frames] = nullptr;
    return n;
}

// The first format of the process, in microseconds; negative when it failed.
double time_first_call()
{
    int64_t start = bench::ticks();
    size_t needed = orvane_symbols_format_with(trace, 0, text, sizeof text);
    double us = bench::us_per_op(start, bench::ticks(), 1);
    return needed > sizeof text || needed < 2 ? -1 : us;
}

// Starts this program with --first-call and reads the figure it prints; negative on failure.
double cold_in_new_process()
{
    char exe[MAX_PATH + 1];
    DWORD length = GetModuleFileNameA(nullptr, exe, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH)
        return -1;
    char command[MAX_PATH + 32];
    snprintf(command, sizeof command, "\"%s\" --first-call", exe);

    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherit, 0))
        return -1;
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

} // namespace

int main(int argc, char** argv)
{
    const char* csv = nullptr;
    unsigned rounds = 201;
    unsigned processes = 11;
    bool first_call = false;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--first-call") == 0)
            first_call = true;
        else if (i + 1 < argc && strcmp(argv[i], "--csv") == 0)
            csv = argv[++i];
        else if (i + 1 < argc && strcmp(argv[i], "--rounds") == 0)
            rounds = unsigned(strtoul(argv[++i], nullptr, 10));
        else if (i + 1 < argc && strcmp(argv[i], "--processes") == 0)
            processes = unsigned(strtoul(argv[++i], nullptr, 10));
        else
            return 2;
    }
    if (rounds == 0 || rounds > 10000 || processes == 0 || processes > 1000)
        return 2;
    if (descend(40) != trace_frames)
        return 1;

    if (first_call) {
        double us = time_first_call();
        if (us < 0)
            return 1;
        printf("%.1f\n", us);
        return 0;
    }

    static double cold[1000];
    for (unsigned p = 0; p < processes; ++p)
        if ((cold[p] = cold_in_new_process()) < 0) {
            fprintf(stderr, "orvane_symbols_bench: the first-call process %u failed\n", p);
            return 1;
        }
    bench::spread c = bench::summarize(cold, processes);

    // The stubs go in before this process's first call, which sets up what the warm figures
    // reuse (the library looks some DbgHelp functions up then).
    if (!bench::install_symbols_split(GetModuleHandleA("orvane_symbols.dll"))) {
        fprintf(stderr, "orvane_symbols_bench: found no DbgHelp import in orvane_symbols.dll\n");
        return 1;
    }
    if (time_first_call() < 0)
        return 1;
    static double warm[10000];
    for (unsigned r = 0; r < rounds; ++r) {
        int64_t start = bench::ticks();
        orvane_symbols_format_with(trace, 0, text, sizeof text);
        warm[r] = bench::us_per_op(start, bench::ticks(), 1);
    }
    bench::spread w = bench::summarize(warm, rounds);

    // The split: rounds in pairs, one timed whole with the stubs idle, the next with the stubs
    // timing each group of calls. The own share of a pair is the first one's time less the
    // second one's time inside DbgHelp's lookups.
    static double lookups[10000], own[10000], modules[10000], loader[10000];
    bench::symbols_split calls = {};
    for (unsigned r = 0; r < rounds; ++r) {
        int64_t start = bench::ticks();
        orvane_symbols_format_with(trace, 0, text, sizeof text);
        const double total = bench::us_per_op(start, bench::ticks(), 1);
        bench::symbols_split_timing(true);
        bench::take_symbols_split();
        orvane_symbols_format_with(trace, 0, text, sizeof text);
        calls = bench::take_symbols_split();
        bench::symbols_split_timing(false);
        lookups[r] = calls.lookup_us / trace_frames;
        own[r] = (total - calls.lookup_us) / trace_frames;
        modules[r] = calls.modules_us / trace_frames;
        loader[r] = calls.loader_us / trace_frames;
    }
    const double dbghelp = bench::summarize(lookups, rounds).median;
    const double own_share = bench::summarize(own, rounds).median;

    printf("orvane_symbols (%s): format a %zu-frame trace of the program's own code\n", BENCH_FLAVOUR,
           trace_frames);
    printf("  cold (first call, median of %u processes) %10.0f us  (quartiles %.0f .. %.0f)\n", processes,
           c.median, c.low, c.high);
    printf("  warm (same process again, median of %u)   %10.1f us  (quartiles %.1f .. %.1f)\n", rounds,
           w.median, w.low, w.high);
    printf("  %.2f us a frame warm: DbgHelp's lookups %.2f us (%.1f calls), the library's own share %.2f us "
           "(%.0f %% of DbgHelp's)\n",
           w.median / trace_frames, dbghelp, double(calls.lookup_calls) / trace_frames, own_share,
           100 * own_share / dbghelp);
    printf("    of the own share: DbgHelp's module bookkeeping %.2f us (%.1f calls), the loader %.2f us (%.1f calls)\n",
           bench::summarize(modules, rounds).median, double(calls.modules_calls) / trace_frames,
           bench::summarize(loader, rounds).median, double(calls.loader_calls) / trace_frames);
    if (csv) {
        FILE* out = fopen(csv, "a");
        if (!out)
            return 1;
        fprintf(out, "%s,format20_cold_us,%.1f\n%s,format20_warm_us,%.2f\n", BENCH_FLAVOUR, c.median,
                BENCH_FLAVOUR, w.median);
        fprintf(out, "%s,format_dbghelp_us_per_frame,%.3f\n%s,format_own_us_per_frame,%.3f\n", BENCH_FLAVOUR,
                dbghelp, BENCH_FLAVOUR, own_share);
        fclose(out);
    }
    return 0;
}
