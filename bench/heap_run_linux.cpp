// The heap figures on Linux, in a process of their own with the library capturing: the bytes
// malloc holds in use, before and after many throws. The library's heap calls are not counted.
#include "heap_run.h"

#include "heap_probe_linux.h"
#include "setups_linux.h"

namespace bench {

// malloc's busy bytes settle only after the first patterns (96 bytes more after four, seen here,
// then flat): most likely the slot array's shrinking reallocs, done in place, which leave a chunk
// larger than asked.
constexpr uint64_t settle_throws = 1000;

void measure_heap(uint64_t total_throws, heap_figures& out)
{
    out = heap_figures{};
    for (uint64_t p = 0; p < patterns_for(settle_throws); ++p)
        nested_pattern();
    out.first_throws = patterns_for(settle_throws) * throws_per_pattern;
    out.busy_after_first = malloc_busy_bytes();
    const uint64_t patterns = patterns_for(total_throws) - patterns_for(first_throws);
    for (uint64_t p = 0; p < patterns; ++p)
        nested_pattern();
    out.nested_counted_throws = patterns * throws_per_pattern;
    out.total_throws = out.first_throws + out.nested_counted_throws;
    out.busy_after_total = malloc_busy_bytes();
    out.measured = true;
}

bool run_heap(const heap_plan& plan, heap_figures& out)
{
    setup_process process;
    if (!process.start(switch_on, plan.library_path))
        return false;
    setup_request request{};
    request.command = heap_command;
    request.heap_throws = plan.total_throws;
    setup_reply reply;
    if (!process.ask(request, reply))
        return false;
    out = reply.heap;
    return true;
}

} // namespace bench
