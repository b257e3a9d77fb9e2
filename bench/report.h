// The run's report: a table of times and ratios on standard output, and the figures as CSV rows
// `flavour,figure,value` (no header; ./run bench writes it once for both flavours).
#ifndef ORVANE_BENCH_REPORT_H
#define ORVANE_BENCH_REPORT_H

#include <stdio.h>

#include "results.h"

namespace bench {

void print_report(const char* flavour, const results& r);
void write_csv(const char* flavour, const results& r, FILE* csv);

} // namespace bench

#endif
