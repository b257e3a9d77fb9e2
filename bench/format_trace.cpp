// The time orvane_symbols takes to format a 20-frame trace of the program's own code: cold (the
// first call in a fresh process, which sets the symbol reader up and reads the debug information
// of the modules on the trace) and warm (the same trace again in the same process). ./run bench
// runs it for both C++ ABIs under Wine and natively on Linux, where GCC's libbacktrace (when the
// build found it) formats the same addresses in the same rounds, and where a second build of this
// program carries 50,000 more functions (BENCH_VARIANT "_50k"). On Windows the warm figure is
// split per frame into the time spent inside DbgHelp's lookups (symbol, line, inline frames) and
// the library's own share (everything else: finding and holding modules, DbgHelp's module
// bookkeeping, text), timed by stubs between the library and the functions it calls
// (symbols_split_windows.h).
//
//   orvane_symbols_bench [--csv FILE] [--rounds N] [--processes N]
//
// A process has one first call: a cold figure is the median over --processes fresh processes
// (this program started again with --first-call, or --first-call-reference), each timing its own
// first call.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <orvane/stacktrace/frames.h>
#include <orvane/stacktrace/symbols.h>

#include "clock.h"
#include "first_call.h"
#include "frame.h"
#include "stats.h"
#ifdef _WIN32
#include "symbols_split_windows.h"
#endif
#ifdef BENCH_LIBBACKTRACE
#include "libbacktrace_reference.h"
#endif

#ifndef BENCH_VARIANT
#define BENCH_VARIANT ""
#endif

namespace {

const size_t trace_frames = 20;
const void* trace[trace_frames + 1];
char text[16384];

// Recursion gives a trace of real return addresses through the executable, as a thrown
// exception's trace would be.
BENCH_FRAME size_t descend(unsigned depth)
{
    if (depth == 0)
        return orvane::stacktrace::detail::this_thread_frames::collect(trace, trace_frames, 0);
    size_t n = descend(depth - 1);
    // Keeps the call a call: no tail call would leave its frame out.
    trace[trace_frames] = nullptr;
    return n;
}

size_t format_ours()
{
    return orvane_symbols_format_with(trace, 0, text, sizeof text);
}

#ifdef BENCH_LIBBACKTRACE
size_t format_reference()
{
    return bench::libbacktrace_format(trace, text, sizeof text);
}
#endif

// One call, in microseconds; negative when it failed.
double time_call(size_t (*format)())
{
    int64_t start = bench::ticks();
    size_t needed = format();
    double us = bench::us_per_op(start, bench::ticks(), 1);
    return needed > sizeof text || needed < 2 ? -1 : us;
}

// The median first call over `processes` fresh processes; negative when one failed.
bool cold_figure(const char* argument, unsigned processes, bench::spread& out)
{
    static double cold[1000];
    for (unsigned p = 0; p < processes; ++p)
        if ((cold[p] = bench::figure_from_new_process(argument)) < 0) {
            fprintf(stderr, "orvane_symbols_bench: the %s process %u failed\n", argument, p);
            return false;
        }
    out = bench::summarize(cold, processes);
    return true;
}

#ifdef _WIN32
struct split_figures {
    double dbghelp;  // us a frame inside DbgHelp's lookups
    double own;      // us a frame of the library's own
};

// Rounds in pairs, one timed whole with the stubs idle, the next with the stubs timing each group
// of calls: the own share of a pair is the first one's time less the second one's time inside
// DbgHelp's lookups. Prints the split.
split_figures measure_split(unsigned rounds)
{
    static double lookups[1000], own[1000], modules[1000], loader[1000];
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
    const split_figures f = {bench::summarize(lookups, rounds).median, bench::summarize(own, rounds).median};
    // A module that the library's own DWARF reader names asks DbgHelp nothing.
    printf("    of which DbgHelp's lookups %.2f us (%.1f calls), the library's own share %.2f us", f.dbghelp,
           double(calls.lookup_calls) / trace_frames, f.own);
    if (f.dbghelp > 0)
        printf(" (%.0f %% of DbgHelp's)", 100 * f.own / f.dbghelp);
    printf("\n");
    printf("    of the own share: DbgHelp's module bookkeeping %.2f us (%.1f calls), the loader %.2f us (%.1f calls)\n",
           bench::summarize(modules, rounds).median, double(calls.modules_calls) / trace_frames,
           bench::summarize(loader, rounds).median, double(calls.loader_calls) / trace_frames);
    return f;
}
#endif

} // namespace

int main(int argc, char** argv)
{
    const char* csv = nullptr;
    unsigned rounds = 201;
    unsigned processes = 11;
    const char* first_call = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--first-call") == 0 || strcmp(argv[i], "--first-call-reference") == 0)
            first_call = argv[i];
        else if (i + 1 < argc && strcmp(argv[i], "--csv") == 0)
            csv = argv[++i];
        else if (i + 1 < argc && strcmp(argv[i], "--rounds") == 0)
            rounds = unsigned(strtoul(argv[++i], nullptr, 10));
        else if (i + 1 < argc && strcmp(argv[i], "--processes") == 0)
            processes = unsigned(strtoul(argv[++i], nullptr, 10));
        else
            return 2;
    }
    if (rounds == 0 || rounds > 1000 || processes == 0 || processes > 1000)
        return 2;
    if (descend(40) != trace_frames)
        return 1;

    if (first_call) {
        double us = -1;
        if (strcmp(first_call, "--first-call") == 0)
            us = time_call(format_ours);
#ifdef BENCH_LIBBACKTRACE
        else
            us = time_call(format_reference);
#endif
        if (us < 0)
            return 1;
        printf("%.1f\n", us);
        return 0;
    }

    bench::spread c;
    if (!cold_figure("--first-call", processes, c))
        return 1;
#ifdef BENCH_LIBBACKTRACE
    bench::spread rc;
    if (!cold_figure("--first-call-reference", processes, rc))
        return 1;
    // This process's own first calls set up what the warm figures reuse.
    if (time_call(format_reference) < 0)
        return 1;
#endif
#ifdef _WIN32
    // The stubs go in before this process's first call, which sets up what the warm figures
    // reuse (the library looks some DbgHelp functions up then).
    if (!bench::install_symbols_split(GetModuleHandleA("orvane_symbols.dll"))) {
        fprintf(stderr, "orvane_symbols_bench: found no DbgHelp import in orvane_symbols.dll\n");
        return 1;
    }
#endif
    if (time_call(format_ours) < 0)
        return 1;

    // Each round times both readers on the same addresses, in turn first, so that a neighbour's
    // burst of work falls on both alike.
    static double warm[1000];
#ifdef BENCH_LIBBACKTRACE
    static double reference[1000];
#endif
    for (unsigned r = 0; r < rounds; ++r) {
#ifdef BENCH_LIBBACKTRACE
        if (r & 1)
            reference[r] = time_call(format_reference);
#endif
        warm[r] = time_call(format_ours);
#ifdef BENCH_LIBBACKTRACE
        if (!(r & 1))
            reference[r] = time_call(format_reference);
#endif
    }
    bench::spread w = bench::summarize(warm, rounds);

    printf("orvane_symbols (%s%s): format a %zu-frame trace of the program's own code\n", BENCH_FLAVOUR,
           BENCH_VARIANT[0] ? ", a program with 50,000 more functions" : "", trace_frames);
    printf("  cold (first call, median of %u processes) %10.0f us  (quartiles %.0f .. %.0f)\n", processes,
           c.median, c.low, c.high);
    printf("  warm (same process again, median of %u)   %10.1f us  (quartiles %.1f .. %.1f)\n", rounds,
           w.median, w.low, w.high);
    printf("  %.2f us a frame warm\n", w.median / trace_frames);
#ifdef _WIN32
    const split_figures split = measure_split(rounds);
#endif
#ifdef BENCH_LIBBACKTRACE
    bench::spread rw = bench::summarize(reference, rounds);
    bench::spread ratio = bench::summarize_ratio(warm, reference, rounds);
    printf("  GCC's libbacktrace on the same addresses: cold %.0f us (quartiles %.0f .. %.0f), warm %.1f us "
           "(quartiles %.1f .. %.1f), %.2f us a frame\n",
           rc.median, rc.low, rc.high, rw.median, rw.low, rw.high, rw.median / trace_frames);
    printf("  warm, orvane_symbols / libbacktrace: %.2f (quartiles %.2f .. %.2f)\n", ratio.median, ratio.low,
           ratio.high);
#endif
    if (csv) {
        FILE* out = fopen(csv, "a");
        if (!out)
            return 1;
        fprintf(out, "%s,format20_cold_us%s,%.1f\n%s,format20_warm_us%s,%.2f\n", BENCH_FLAVOUR, BENCH_VARIANT,
                c.median, BENCH_FLAVOUR, BENCH_VARIANT, w.median);
#ifdef _WIN32
        fprintf(out, "%s,format_dbghelp_us_per_frame,%.3f\n%s,format_own_us_per_frame,%.3f\n", BENCH_FLAVOUR,
                split.dbghelp, BENCH_FLAVOUR, split.own);
#endif
#ifdef BENCH_LIBBACKTRACE
        fprintf(out, "%s,format_warm_us_per_frame%s,%.3f\n", BENCH_FLAVOUR, BENCH_VARIANT, w.median / trace_frames);
        fprintf(out, "%s,libbacktrace20_cold_us%s,%.1f\n", BENCH_FLAVOUR, BENCH_VARIANT, rc.median);
        fprintf(out, "%s,libbacktrace_warm_us_per_frame%s,%.3f\n", BENCH_FLAVOUR, BENCH_VARIANT,
                rw.median / trace_frames);
        fprintf(out, "%s,format_vs_libbacktrace_warm%s,%.3f\n", BENCH_FLAVOUR, BENCH_VARIANT, ratio.median);
#endif
        fclose(out);
    }
    return 0;
}
