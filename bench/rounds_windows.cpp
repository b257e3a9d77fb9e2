// The set-ups on Windows: the benchmark's own process, put in each in turn.
#include <stdio.h>

#include "exception_ptr_cost.h"
#include "round_steps.h"
#include "variants_windows.h"

namespace bench {

// Checks on the way that raised exceptions are resumed, and says so when the library records
// no trace.
bool calibrate(const round_plan& plan, batch_sizes& sizes)
{
    library lib;
    if (!enter(switch_on, plan.library_path, lib))
        return false;
    bool ok = true;
    // Needs the set-up entered above: throws are sized while the library captures.
    size_throw_batches(plan.batch_us, sizes);
#if BENCH_EXCEPTION_PTR
    size_exception_ptr_batches(plan.batch_us, sizes);
#endif
    void* resume = add_continue_handler();
    const unsigned before = continued_raises();
    sizes.raises = batch_for(plan.batch_us, time_raises(200));
    remove_continue_handler(resume);
    // Unsigned subtraction keeps the count right even if the counter wraps. On a mismatch only ok
    // is cleared, so that the function still reaches leave.
    if (continued_raises() - before != 200) {
        fprintf(stderr, "bench: the raised exceptions were not all resumed\n");
        ok = false;
    }
    const void* seen = nullptr;
    // One batch size serves every nesting, taken from the last entry of nestings.
    sizes.queries = batch_for(plan.batch_us, time_query(lib.query, nestings[nesting_count - 1], 2000, &seen));
    // Timed all the same: a trial build may leave the table out on purpose.
    if (!seen)
        fprintf(stderr, "bench: warning: the library recorded no trace for a throw\n");
    // leave stands first so that it runs even when ok is already false.
    return leave(switch_on, lib) && ok;
}

bool measure_variant(const round_plan& plan, const batch_sizes& sizes, variant v, unsigned round,
                     results& out)
{
    library lib;
    if (!enter(v, plan.library_path, lib))
        return false;
    // time_throw_round fills an array by depth, while the results keep the round as last index,
    // hence the copy.
    double throw_us[depth_count];
    time_throw_round(sizes, throw_us);
    for (int d = 0; d < depth_count; ++d)
        out.throw_us[v][d][round] = throw_us[d];

    // Set-ups without a raise figure get -1 and skip the raises.
    const int raise_slot = v == not_loaded ? raise_not_loaded
                         : v == returning_ref ? raise_returning_ref
                         : v == switch_on ? raise_library : -1;
    if (raise_slot >= 0) {
        // The handler is in place only around the raises, so the throws above and the queries
        // below are timed without it.
        void* resume = add_continue_handler();
        out.raise_us[raise_slot][round] = fastest([&] { return time_raises(sizes.raises); });
        remove_continue_handler(resume);
    }
    if (v == switch_on) {
        double query_us[nesting_count];
        time_query_round(lib.query, sizes, query_us);
        for (int n = 0; n < nesting_count; ++n)
            out.query_us[n][round] = query_us[n];
    }
#if BENCH_EXCEPTION_PTR
    if (exception_ptr_timed(v))
        time_exception_ptr_round(sizes, out.exception_ptr.round_trip_us[v][round],
                                 out.exception_ptr.rethrow_us[v][round]);
    out.exception_ptr.timed = true;
#endif
    out.raises_measured = true;
    return leave(v, lib);
}

// Nothing is left to end: once enter has succeeded, measure_variant leaves its set-up before
// returning.
void end_round_set_ups() {}

} // namespace bench
