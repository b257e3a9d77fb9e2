// The query for an exception nobody caught, on Windows: it takes the exception record that an
// unhandled-exception filter receives.
#include <orvane/stacktrace/throwtrace.h>

#include "thread_traces.h"
#include "throw_record.h"
#include "under_way.h"

using namespace orvane::stacktrace::impl;

namespace {

// The innermost frames of a recorded trace that a later walk from inside the same dispatch does
// not see again: the dispatcher's call into the vectored handlers (it calls the frame handlers,
// and they the cleanups and terminate, from elsewhere).
constexpr size_t dispatch_frames_apart = 2;

} // namespace

namespace orvane {
namespace stacktrace {
namespace impl {

// Every raise reaches the handler and takes a slot.
uint32_t find_answering_slot(const thread_traces& traces) noexcept
{
    return find_current_slot(traces);
}

} // namespace impl
} // namespace stacktrace
} // namespace orvane

extern "C" const void* orvane_stacktrace_impl_uncaught_exception_stacktrace(const void* exception_record)
{
    // Asked from a dying process, perhaps by a thread that holds the loader lock: no runtime is
    // adopted here, only what the handler can already read.
    const thread_traces* traces = this_thread_traces();
    if (!traces || traces->count == 0)
        return nullptr;
    if (!exception_record)
        return newest_throw_under_way(*traces, dispatch_frames_apart);
    const EXCEPTION_RECORD& record = *static_cast<const EXCEPTION_RECORD*>(exception_record);
    if (!is_cxx_throw(record))
        return nullptr;
    uint64_t keys[max_cxx_runtimes];
    unsigned key_count = 1;
    keys[0] = thrown_object(record);
    // A plain rethrow raises no object of its own: it throws the exception being handled.
    if (keys[0] == 0)
        key_count = handled_objects(keys);
    const uint32_t found = find_slot(*traces, keys, key_count);
    return found < traces->count ? slot_trace(traces->slots[found]) : nullptr;
}
