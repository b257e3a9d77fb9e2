// The steps of a round: what runs in the process that is in a set-up, the same on every
// platform, and what each platform provides to put a process in a set-up and read its figures
// (rounds_windows.cpp: the benchmark's own process, in turn; rounds_linux.cpp: one process per
// set-up).
#ifndef ORVANE_BENCH_ROUND_STEPS_H
#define ORVANE_BENCH_ROUND_STEPS_H

#include "results.h"
#include "rounds.h"
#include "throwers.h"

namespace bench {

// Operations per timed batch, chosen once so that a figure's batches in a round take about
// plan.batch_us.
struct batch_sizes {
    unsigned throws[depth_count];
    unsigned raises;
    unsigned queries;
    unsigned walks[depth_count];  // Linux
    unsigned round_trips;         // exception_ptr_cost.h
    unsigned rethrows;
};

// A round's sample is the fastest of this many batches in a row: a batch during which the
// thread lost its processor to another process is slower, never faster, than the code it times.
constexpr int tries = 3;

template <typename Batch>
double fastest(Batch batch)
{
    double best = batch();
    for (int i = 1; i < tries; ++i) {
        const double t = batch();
        if (t < best)
            best = t;
    }
    return best;
}

unsigned batch_for(double batch_us, double us_per_op);

// In the process's set-up: sizes the throw batches from it (the slowest set-up for throws, the
// library capturing) ...
void size_throw_batches(double batch_us, batch_sizes& sizes);
// ... a round's samples of the throws at every depth, after throws that pay for first touches
// (the thread's table, its buffers) ...
void time_throw_round(const batch_sizes& sizes, double throw_us[depth_count]);
// ... and of the query at every nesting.
void time_query_round(query_function query, const batch_sizes& sizes, double query_us[nesting_count]);

// The platform's part. Sizes every batch; false, after a message, when a set-up fails or the
// process cannot be measured as the figures need.
bool calibrate(const round_plan& plan, batch_sizes& sizes);
// Takes the figures of set-up `v` for `round` into `out`; false, after a message, on failure.
bool measure_variant(const round_plan& plan, const batch_sizes& sizes, variant v, unsigned round,
                     results& out);
// After the last round, or a failed one.
void end_round_set_ups();

} // namespace bench

#endif
