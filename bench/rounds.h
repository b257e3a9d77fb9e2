// The timed part: every set-up and workload once per round, set-ups in a rotating order, so
// that each figure's samples are spread over the whole run and neighbours in a round were
// taken under the same machine conditions.
#ifndef ORVANE_BENCH_ROUNDS_H
#define ORVANE_BENCH_ROUNDS_H

#include "results.h"

namespace bench {

struct round_plan {
    const char* library_path;
    unsigned rounds;
    double batch_us;  // the time one figure's sample takes in a round, in its slowest set-up
};

// Fills the timed figures of `out`; false, after a message, when a set-up fails or the
// raised exceptions are not resumed (the non-C++ figures would then time something else).
bool run_rounds(const round_plan& plan, results& out);

} // namespace bench

#endif
