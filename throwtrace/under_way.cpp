#include "under_way.h"

#include <orvane/stacktrace/frames.h>

namespace orvane {
namespace stacktrace {
namespace impl {

namespace {

// Whether the throw that recorded `trace` is still under way on the calling thread: being
// dispatched, unwound (a terminate handler called from a cleanup or the frame handler), or,
// where catch blocks run on top of the throw, handled. Its frames, but for the innermost few,
// are then the outer end of the thread's stack now; a throw that was caught and finished has
// left it, and a later one made in its place shares at most the frames outside its own
// thrower's caller.
bool still_under_way(const void* trace, size_t innermost_apart) noexcept
{
    const void* const* recorded = static_cast<const void* const*>(trace);
    size_t recorded_count = 0;
    while (recorded[recorded_count])
        ++recorded_count;
    const size_t most = 512;
    const void* now[most];
    size_t count = detail::this_thread_frames::collect(now, most, 0);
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
    return recorded_count > innermost_apart && common + innermost_apart >= recorded_count;
}

} // namespace

const void* newest_throw_under_way(const thread_traces& traces, size_t innermost_apart) noexcept
{
    if (traces.count == 0 || traces.newest_throw_unrecorded)
        return nullptr;
    const void* newest = slot_trace(traces.slots[traces.count - 1]);
    return newest && still_under_way(newest, innermost_apart) ? newest : nullptr;
}

} // namespace impl
} // namespace stacktrace
} // namespace orvane
