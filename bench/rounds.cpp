/*
 * Drives the timed run: run_rounds has the platform size the batches, then measures set-ups round
 * by round until one fails. The size_ and time_ helpers are what the platform code calls once a
 * process is in a set-up.
 */
#include "rounds.h"

#include "round_steps.h"

namespace bench {

// With batch_us 3000 and 2 us per operation, each of the 3 tries gets 3000 / 3 / 2 = 500
// operations. A time of 0 divides to infinity and ends at the upper limit.
unsigned batch_for(double batch_us, double us_per_op)
{
    const double n = batch_us / tries / us_per_op;
    return n < 4 ? 4 : n > 1e6 ? 1000000 : unsigned(n);
}

void size_throw_batches(double batch_us, batch_sizes& sizes)
{
    for (int d = 0; d < depth_count; ++d) {
        time_throws(depths[d], 4);
        sizes.throws[d] = batch_for(batch_us, time_throws(depths[d], 20));
    }
}

void time_throw_round(const batch_sizes& sizes, double throw_us[depth_count])
{
    for (int d = 0; d < depth_count; ++d)
        time_throws(depths[d], 2);
    for (int d = 0; d < depth_count; ++d)
        throw_us[d] = fastest([&] { return time_throws(depths[d], sizes.throws[d]); });
}

void time_query_round(query_function query, const batch_sizes& sizes, double query_us[nesting_count])
{
    const void* seen;
    for (int n = 0; n < nesting_count; ++n)
        query_us[n] = fastest([&] { return time_query(query, nestings[n], sizes.queries, &seen); });
}

bool run_rounds(const round_plan& plan, results& out)
{
    batch_sizes sizes;
    bool ok = calibrate(plan, sizes);
    out.rounds = plan.rounds < max_rounds ? plan.rounds : max_rounds;
    for (unsigned round = 0; ok && round < out.rounds; ++round) {
        // Each set-up takes each place in the order equally often, both directions.
        for (int i = 0; ok && i < variant_count; ++i) {
            const int step = round % 2 ? variant_count - 1 - i : i;
            // Were there 5 set-ups, round 2 would run 1 2 3 4 0 and round 3 the reverse, 0 4 3 2
            // 1.
            const variant v = variant((round / 2 + step) % variant_count);
            ok = measure_variant(plan, sizes, v, round, out);
        }
    }
    end_round_set_ups();
    return ok;
}

} // namespace bench
