#include "thread_traces.h"

#include "record_holds.h"
#include "table_memory.h"
#include "thread_exceptions.h"

namespace orvane {
namespace stacktrace {
namespace impl {

void init_thread_traces(thread_traces& traces) noexcept
{
    traces.capture_stacktraces_at_throw = true;
    traces.newest_throw_unrecorded = false;
    traces.count = 0;
    traces.slots = nullptr;
}

void release_thread_traces(thread_traces& traces) noexcept
{
    table_memory memory;
    for (uint32_t i = 0; i < traces.count; ++i)
        release_trace_record(memory, slot_buffer(traces.slots[i]));
    memory.free(traces.slots);
}

uint32_t find_slot(const thread_traces& traces, const uint64_t* handled, unsigned handled_count) noexcept
{
    // Newest first: the same object may stand in several slots, and the newest one is its.
    // With several C++ runtimes each handling an exception, the newest slot belongs to the
    // innermost catch block.
    for (uint32_t i = traces.count; i-- > 0;)
        for (unsigned k = 0; k < handled_count; ++k)
            if (traces.slots[i].thrown_object == handled[k])
                return i;
    return traces.count;
}

uint32_t find_current_slot(const thread_traces& traces) noexcept
{
    uint64_t handled[max_cxx_runtimes];
    return find_slot(traces, handled, handled_objects(handled));
}

} // namespace impl
} // namespace stacktrace
} // namespace orvane
