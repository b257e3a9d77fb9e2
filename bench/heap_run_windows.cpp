#include "heap_run.h"

#include "heap_probe_windows.h"
#include "throwers.h"
#include "variants_windows.h"

namespace bench {

bool run_heap(const heap_plan& plan, heap_figures& out)
{
    out = heap_figures{};
    library lib;
    if (!enter(switch_on, plan.library_path, lib))
        return false;

    for (uint64_t p = 0; p < patterns_for(first_throws); ++p)
        nested_pattern();
    out.first_throws = patterns_for(first_throws) * throws_per_pattern;
    out.busy_after_first = process_heap_busy_bytes();
    {
        heap_call_counter counter(lib.module);
        out.counted = counter.active();
        const uint64_t patterns = patterns_for(plan.total_throws) - patterns_for(first_throws);
        for (uint64_t p = 0; p < patterns; ++p)
            nested_pattern();
        out.nested = counter.read();
        out.nested_counted_throws = patterns * throws_per_pattern;
    }
    out.total_throws = out.first_throws + out.nested_counted_throws;
    out.busy_after_total = process_heap_busy_bytes();

    // A flat pattern starts from the nested one's table: one pattern first to settle it. Then
    // the same with the switch off: the slots are taken all the same, from the same table.
    flat_pattern();
    const auto count_flat = [&](heap_calls& calls, uint64_t& throws) {
        heap_call_counter counter(lib.module);
        const uint64_t patterns = patterns_for(plan.flat_throws);
        for (uint64_t p = 0; p < patterns; ++p)
            flat_pattern();
        calls = counter.read();
        throws = patterns * throws_per_pattern;
    };
    count_flat(out.flat, out.flat_counted_throws);
    *lib.capture_switch() = false;
    count_flat(out.flat_off, out.flat_off_counted_throws);
    *lib.capture_switch() = true;
    out.measured = true;
    return leave(switch_on, lib);
}

} // namespace bench
