// The query for an exception nobody caught, on Windows: it takes the exception record that an
// unhandled-exception filter receives.
#include <orvane/stacktrace/throwtrace.h>

#include <orvane/stacktrace/frames.h>

#include "thread_traces.h"
#include "throw_record.h"

using namespace orvane::stacktrace::impl;

namespace {

// The innermost frames of a recorded trace that a later walk from inside the same dispatch does
// not see again: the dispatcher's call into the vectored handlers (it calls the frame handlers,
// and they the cleanups and terminate, from elsewhere).
constexpr size_t dispatch_frames_apart = 2;

// Whether the throw that recorded `trace` is still under way on the calling thread: being
// dispatched, unwound (a terminate handler called from a cleanup), or, where catch blocks run on
// top of the throw, handled. Its frames, but for the innermost few, are then the outer end of the
// thread's stack now; a throw that was caught and finished has left it, and a later one made in
// its place shares at most the frames outside its own thrower's caller.
bool still_under_way(const void* trace) noexcept
{
    const void* const* recorded = static_cast<const void* const*>(trace);
    size_t recorded_count = 0;
    while (recorded[recorded_count])
        ++recorded_count;
    const size_t most = 512;
    const void* now[most];
    size_t count = orvane::stacktrace::detail::this_thread_frames::collect(now, most, 0);
    // Deeper than a trace holds: the stack's outer end is out of reach, and so is an answer.
    if (count == most)
        return false;
    // A walk during dispatch may run on past the thread's start after a null entry.
    for (size_t i = 0; i < count; ++i)
        if (!now[i])
            count = i;
    size_t common = 0;
    while (common < recorded_count && common < count &&
           recorded[recorded_count - 1 - common] == now[count - 1 - common])
        ++common;
    return recorded_count > dispatch_frames_apart && common + dispatch_frames_apart >= recorded_count;
}

} // namespace

extern "C" const void* orvane_stacktrace_impl_uncaught_exception_stacktrace(const void* exception_record)
{
    // Asked from a dying process, perhaps by a thread that holds the loader lock: no runtime is
    // adopted here, only what the handler can already read.
    const thread_traces* traces = this_thread_traces();
    if (!traces || traces->count == 0)
        return nullptr;
    if (!exception_record) {
        const void* newest = traces->newest_throw_unrecorded ? nullptr : slot_trace(traces->slots[traces->count - 1]);
        return newest && still_under_way(newest) ? newest : nullptr;
    }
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
