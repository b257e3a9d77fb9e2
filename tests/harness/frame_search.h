// Reading a frame buffer (frame addresses ended by a null entry, at most 512 entries) by
// function, so that tests never depend on how many system frames precede the ones they know.
#ifndef ORVANE_TESTS_FRAME_SEARCH_H
#define ORVANE_TESTS_FRAME_SEARCH_H

#include <stddef.h>

#include "check.h"

namespace check {

constexpr size_t frame_buffer_entries = 512;
// "Not found", and also the length of a buffer with no terminator in its 512 entries.
constexpr size_t no_frame = frame_buffer_entries;

// The number of frame addresses before the terminator, or no_frame when there is none.
inline size_t frame_count(const void* buffer)
{
    const void* const* frames = static_cast<const void* const*>(buffer);
    for (size_t i = 0; i < frame_buffer_entries; ++i)
        if (!frames[i])
            return i;
    return no_frame;
}

// Index of the first frame that lies in `function`, or no_frame.
template <typename F>
size_t frame_index(const void* buffer, F* function)
{
    const void* const* frames = static_cast<const void* const*>(buffer);
    const void* start = function_start(reinterpret_cast<const void*>(function));
    const size_t n = frame_count(buffer);
    for (size_t i = 0; i < n; ++i)
        if (function_of(frames[i]) == start)
            return i;
    return no_frame;
}

// True when the trace (which may be null) holds a frame of `function`.
template <typename F>
bool has_frame(const void* buffer, F* function)
{
    return buffer && frame_index(buffer, function) != no_frame;
}

// True when the trace holds `inner` and, one frame further out, `outer`: a throwing function
// and the caller it was called from.
template <typename F, typename G>
bool has_call(const void* buffer, F* inner, G* outer)
{
    if (!buffer)
        return false;
    const size_t at = frame_index(buffer, inner);
    return at != no_frame && frame_index(buffer, outer) == at + 1;
}

} // namespace check

#endif
