// The run's report: a table of times and ratios on standard output, and the figures as CSV rows
// `flavour,figure,value` (no header; ./run bench writes it once for both flavours).
#ifndef ORVANE_BENCH_REPORT_H
#define ORVANE_BENCH_REPORT_H

#include <stdio.h>

#include "results.h"

namespace bench {

void print_report(const char* flavour, const results& r);
void write_csv(const char* flavour, const results& r, FILE* csv);

// Their exception_ptr part (exception_ptr_report.cpp); nothing where it was not measured.
void print_exception_ptr_report(const results& r);
void write_exception_ptr_csv(const char* flavour, const results& r, FILE* csv);

} // namespace bench

#endif
