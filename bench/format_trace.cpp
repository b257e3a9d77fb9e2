// The time orvane_symbols takes to format a 20-frame trace: cold (the first call in the process,
// which sets DbgHelp up and reads the debug information of the modules on the trace) and warm
// (the same trace again). ./run bench runs it for both C++ ABIs.
//
//   orvane_symbols_bench [--csv FILE] [--rounds N]
//
// A process gives one cold figure; ./run bench starts it once per flavour.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <orvane/stacktrace/frames.h>
#include <orvane/stacktrace/symbols.h>

#include "clock.h"
#include "stats.h"

namespace {

const size_t trace_frames = 20;
const void* trace[trace_frames + 1];
char text[16384];

// Recursion gives a trace of real return addresses through the executable and the system DLLs
// below main, as a thrown exception's trace would be.
__declspec(noinline) size_t descend(unsigned depth)
{
    if (depth == 0)
        return orvane::stacktrace::detail::this_thread_frames::collect(trace, trace_frames, 0);
    size_t n = descend(depth - 1);
    // Keeps the call a call: no tail call would leave its frame out.
    trace[trace_frames] = nullptr;
    return n;
}

} // namespace

int main(int argc, char** argv)
{
    const char* csv = nullptr;
    unsigned rounds = 201;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "--csv") == 0)
            csv = argv[i + 1];
        else if (strcmp(argv[i], "--rounds") == 0)
            rounds = unsigned(strtoul(argv[i + 1], nullptr, 10));
    }
    if (rounds == 0 || rounds > 10000)
        return 2;
    if (descend(40) != trace_frames)
        return 1;

    int64_t start = bench::ticks();
    size_t needed = orvane_symbols_format(trace, text, sizeof text);
    double cold_us = bench::us_per_op(start, bench::ticks(), 1);
    if (needed > sizeof text)
        return 1;

    static double warm[10000];
    for (unsigned r = 0; r < rounds; ++r) {
        start = bench::ticks();
        orvane_symbols_format(trace, text, sizeof text);
        warm[r] = bench::us_per_op(start, bench::ticks(), 1);
    }
    bench::spread w = bench::summarize(warm, rounds);

    printf("orvane_symbols (%s): format a %zu-frame trace\n", BENCH_FLAVOUR, trace_frames);
    printf("  cold (first call in the process)  %10.0f us\n", cold_us);
    printf("  warm (median of %u)              %10.1f us  (quartiles %.1f .. %.1f)\n", rounds,
           w.median, w.low, w.high);
    printf("  %.1f us a frame warm\n", w.median / trace_frames);
    if (csv) {
        FILE* out = fopen(csv, "a");
        if (!out)
            return 1;
        fprintf(out, "%s,format20_cold_us,%.1f\n%s,format20_warm_us,%.2f\n", BENCH_FLAVOUR, cold_us,
                BENCH_FLAVOUR, w.median);
        fclose(out);
    }
    return 0;
}
