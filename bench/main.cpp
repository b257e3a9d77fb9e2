// The cost of a traced throw, measured under the five set-ups side by side, the library's heap
// use under many throws, and what a trace carried by a thrown object costs per exception_ptr
// (GCC ABI and Linux). ./run bench runs it for both C++ ABIs under Wine and natively on Linux,
// and makes the chart.
//
//   orvane_bench [--csv FILE] [--rounds N] [--batch-us N] [--heap-throws N] [--kept N]
//                [--library PATH]
//
// --kept sets how many exceptions are kept alive at once in exception_ptrs for their heap figures
// (0: none).
// --library times another build of the DLL (a trial change) against the same references. On
// Linux the program also runs as the process of each set-up (setups_linux.h).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "exception_ptr_cost.h"
#include "exception_ptr_heap.h"
#include "heap_run.h"
#include "report.h"
#include "rounds.h"
#ifndef _WIN32
#include "setups_linux.h"
#endif

namespace {

struct options {
    const char* csv = nullptr;
    unsigned rounds = 101;
    double batch_us = 4000;
    unsigned long long heap_throws = 1000000;
    unsigned kept = 1000;
    const char* library = BENCH_THROWTRACE_DLL;
};

bool parse(int argc, char** argv, options& o)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        const char* value = argv[i + 1];
        if (strcmp(argv[i], "--csv") == 0)
            o.csv = value;
        else if (strcmp(argv[i], "--rounds") == 0)
            o.rounds = unsigned(strtoul(value, nullptr, 10));
        else if (strcmp(argv[i], "--batch-us") == 0)
            o.batch_us = strtod(value, nullptr);
        else if (strcmp(argv[i], "--heap-throws") == 0)
            o.heap_throws = strtoull(value, nullptr, 10);
        else if (strcmp(argv[i], "--kept") == 0)
            o.kept = unsigned(strtoul(value, nullptr, 10));
        else if (strcmp(argv[i], "--library") == 0)
            o.library = value;
        else
            return false;
    }
    return argc % 2 == 1 && o.rounds > 0 && o.batch_us > 0;
}

// Large: kept out of the stack.
bench::results measured;

} // namespace

int main(int argc, char** argv)
{
#ifndef _WIN32
    if (argc > 1 && strcmp(argv[1], bench::set_up_argument) == 0)
        return bench::set_up_main(argc, argv);
#endif
    options o;
    if (!parse(argc, argv, o)) {
        fprintf(stderr, "usage: orvane_bench [--csv FILE] [--rounds N] [--batch-us N] "
                        "[--heap-throws N] [--kept N] [--library PATH]\n");
        return 2;
    }
    fprintf(stderr, "bench (%s): %u rounds of timed batches ...\n", BENCH_FLAVOUR, o.rounds);
    if (!bench::run_rounds(bench::round_plan{o.library, o.rounds, o.batch_us}, measured))
        return 1;
    if (o.heap_throws > 0) {
        fprintf(stderr, "bench (%s): %llu throws for the heap figures ...\n", BENCH_FLAVOUR, o.heap_throws);
        if (!bench::run_heap(bench::heap_plan{o.library, o.heap_throws, 50000}, measured.heap))
            return 1;
    }
#if BENCH_EXCEPTION_PTR
    if (o.kept > 0) {
        fprintf(stderr, "bench (%s): %u exceptions kept in exception_ptrs for their heap figures ...\n",
                BENCH_FLAVOUR, o.kept);
        if (!bench::run_kept_heap(o.library, o.kept, measured.exception_ptr))
            return 1;
    }
#endif
    bench::print_report(BENCH_FLAVOUR, measured);
    if (o.csv) {
        FILE* csv = fopen(o.csv, "w");
        if (!csv) {
            fprintf(stderr, "bench: cannot write %s\n", o.csv);
            return 1;
        }
        bench::write_csv(BENCH_FLAVOUR, measured, csv);
        fclose(csv);
    }
    return 0;
}
