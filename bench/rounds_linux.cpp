// The set-ups on Linux: a process each, started once and asked for one round's figures at a
// time, in the order the rounds give.
#include "round_steps.h"
#include "setups_linux.h"

namespace bench {

namespace {

setup_process processes[variant_count];

} // namespace

bool calibrate(const round_plan& plan, batch_sizes& sizes)
{
    for (int v = 0; v < variant_count; ++v)
        if (!processes[v].start(variant(v), plan.library_path))
            return false;
    // Sized in the slowest set-up for throws, the library capturing.
    setup_request request{};
    request.command = calibrate_command;
    request.batch_us = plan.batch_us;
    setup_reply reply;
    if (!processes[switch_on].ask(request, reply))
        return false;
    sizes = reply.sizes;
    // Every set-up answers before the first round: one that cannot be measured stops the run
    // before any time is spent.
    for (int v = 0; v < variant_count; ++v)
        if (v != switch_on && !processes[v].ask(request, reply))
            return false;
    return true;
}

bool measure_variant(const round_plan&, const batch_sizes& sizes, variant v, unsigned round, results& out)
{
    setup_request request{};
    request.command = round_command;
    request.sizes = sizes;
    setup_reply reply;
    if (!processes[v].ask(request, reply))
        return false;
    for (int d = 0; d < depth_count; ++d)
        out.throw_us[v][d][round] = reply.throw_us[d];
    if (v == switch_on)
        for (int n = 0; n < nesting_count; ++n)
            out.query_us[n][round] = reply.query_us[n];
    out.raises_measured = false;
    return true;
}

void end_round_set_ups()
{
    for (setup_process& process : processes)
        process.stop();
}

} // namespace bench
