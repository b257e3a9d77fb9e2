// The cold figures of orvane_symbols_bench: a process has one first call, so each is timed in a
// fresh process, this program started again with one argument, which prints the figure.
#ifndef ORVANE_BENCH_FIRST_CALL_H
#define ORVANE_BENCH_FIRST_CALL_H

namespace bench {

// Starts this program again with `argument` and reads the number it prints; negative when the
// process could not start, failed or printed none.
double figure_from_new_process(const char* argument);

} // namespace bench

#endif
