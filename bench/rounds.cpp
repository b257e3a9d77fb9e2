#include "rounds.h"

#include <stdio.h>

#include "throwers.h"

namespace bench {

namespace {

// Operations per timed batch, chosen once so that a figure's batches in a round take about
// plan.batch_us.
struct batch_sizes {
    unsigned throws[depth_count];
    unsigned raises;
    unsigned queries;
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

unsigned batch_for(double batch_us, double us_per_op)
{
    const double n = batch_us / tries / us_per_op;
    return n < 4 ? 4 : n > 1e6 ? 1000000 : unsigned(n);
}

// Sizes from the library capturing, the slowest set-up for throws; checks on the way that
// raised exceptions are resumed, and says so when the library records no trace.
bool calibrate(const round_plan& plan, batch_sizes& sizes)
{
    library lib;
    if (!enter(switch_on, plan.library_path, lib))
        return false;
    bool ok = true;
    for (int d = 0; d < depth_count; ++d) {
        time_throws(depths[d], 4);
        sizes.throws[d] = batch_for(plan.batch_us, time_throws(depths[d], 20));
    }
    void* resume = add_continue_handler();
    const unsigned before = continued_raises();
    sizes.raises = batch_for(plan.batch_us, time_raises(200));
    remove_continue_handler(resume);
    if (continued_raises() - before != 200) {
        fprintf(stderr, "bench: the raised exceptions were not all resumed\n");
        ok = false;
    }
    const void* seen = nullptr;
    sizes.queries = batch_for(plan.batch_us, time_query(lib.query, nestings[nesting_count - 1], 2000, &seen));
    // Timed all the same: a trial build may leave the table out on purpose.
    if (!seen)
        fprintf(stderr, "bench: warning: the library recorded no trace for a throw\n");
    return leave(switch_on, lib) && ok;
}

bool measure_variant(const round_plan& plan, const batch_sizes& sizes, variant v, unsigned round,
                     results& out)
{
    library lib;
    if (!enter(v, plan.library_path, lib))
        return false;
    // A set-up's first throws pay for first touches (the thread's table, its buffers).
    for (int d = 0; d < depth_count; ++d)
        time_throws(depths[d], 2);
    for (int d = 0; d < depth_count; ++d)
        out.throw_us[v][d][round] = fastest([&] { return time_throws(depths[d], sizes.throws[d]); });

    const int raise_slot = v == not_loaded ? raise_not_loaded
                         : v == returning_ref ? raise_returning_ref
                         : v == switch_on ? raise_library : -1;
    if (raise_slot >= 0) {
        void* resume = add_continue_handler();
        out.raise_us[raise_slot][round] = fastest([&] { return time_raises(sizes.raises); });
        remove_continue_handler(resume);
    }
    if (v == switch_on) {
        const void* seen;
        for (int n = 0; n < nesting_count; ++n)
            out.query_us[n][round] = fastest([&] { return time_query(lib.query, nestings[n], sizes.queries, &seen); });
    }
    return leave(v, lib);
}

} // namespace

bool run_rounds(const round_plan& plan, results& out)
{
    batch_sizes sizes;
    if (!calibrate(plan, sizes))
        return false;
    out.rounds = plan.rounds < max_rounds ? plan.rounds : max_rounds;
    for (unsigned round = 0; round < out.rounds; ++round) {
        // Each set-up takes each place in the order equally often, both directions.
        for (int i = 0; i < variant_count; ++i) {
            const int step = round % 2 ? variant_count - 1 - i : i;
            const variant v = variant((round / 2 + step) % variant_count);
            if (!measure_variant(plan, sizes, v, round, out))
                return false;
        }
    }
    return true;
}

} // namespace bench
