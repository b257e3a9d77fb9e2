// The set-ups on Linux: a process each, new for every round, so that no set-up keeps one
// process's address layout (ASLR places the stack, the heap and every library anew in each) for
// the whole run: a layout that happens to suit the caches moves a figure by a few percent.
// A process answers one round and ends before the next set-up's starts.
#include "exception_ptr_cost.h"
#include "round_steps.h"
#include "setups_linux.h"

namespace bench {

namespace {

setup_process processes[variant_count];

} // namespace

// Sized in the slowest set-up for throws, the library capturing. Every set-up answers once before
// the first round: one that cannot be measured stops the run before any time is spent.
bool calibrate(const round_plan& plan, batch_sizes& sizes)
{
    setup_request request{};
    request.command = calibrate_command;
    request.batch_us = plan.batch_us;
    setup_reply reply, walking;
    for (int v = 0; v < variant_count; ++v) {
        if (!processes[v].start(variant(v), plan.library_path) || !processes[v].ask(request, reply))
            return false;
        processes[v].stop();
        if (v == switch_on)
            sizes = reply.sizes;
        if (v == walking_ref)
            walking = reply;
    }
    for (int d = 0; d < depth_count; ++d)
        sizes.walks[d] = walking.sizes.walks[d];
    return true;
}

bool measure_variant(const round_plan& plan, const batch_sizes& sizes, variant v, unsigned round,
                     results& out)
{
    setup_request request{};
    request.command = round_command;
    request.sizes = sizes;
    setup_reply reply;
    const bool answered = processes[v].start(v, plan.library_path) && processes[v].ask(request, reply);
    processes[v].stop();
    if (!answered)
        return false;
    for (int d = 0; d < depth_count; ++d)
        out.throw_us[v][d][round] = reply.throw_us[d];
    if (v == switch_on)
        for (int n = 0; n < nesting_count; ++n)
            out.query_us[n][round] = reply.query_us[n];
    if (v == walking_ref)
        for (int d = 0; d < depth_count; ++d)
            out.walk_us[d][round] = reply.walk_us[d];
    if (exception_ptr_timed(v)) {
        out.exception_ptr.round_trip_us[v][round] = reply.round_trip_us;
        out.exception_ptr.rethrow_us[v][round] = reply.rethrow_us;
    }
    out.raises_measured = false;
    out.walks_measured = true;
    out.exception_ptr.timed = true;
    return true;
}

void end_round_set_ups()
{
    for (setup_process& process : processes)
        process.stop();
}

} // namespace bench
