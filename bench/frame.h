// Marks a benchmark function that must keep a frame of its own at every optimisation level:
// the stack depths the benchmark names are frames the unwinder and the walk really pass.
#ifndef ORVANE_BENCH_FRAME_H
#define ORVANE_BENCH_FRAME_H

#if defined(__GNUC__) && !defined(__clang__)
#define BENCH_FRAME __attribute__((noinline, noipa, optimize("no-optimize-sibling-calls")))
#elif defined(__clang__)
#define BENCH_FRAME __attribute__((noinline, disable_tail_calls))
#else
#define BENCH_FRAME __declspec(noinline)
#endif

#endif
