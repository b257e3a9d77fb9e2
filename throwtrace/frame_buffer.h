// Frame buffers: a block of 8-byte frame addresses, innermost first, ended by a null entry, with
// no stored count. The fill writes nothing after the terminator, so a reused buffer may still
// hold a longer, older trace there; readers stop at the first null.
#ifndef ORVANE_THROWTRACE_FRAME_BUFFER_H
#define ORVANE_THROWTRACE_FRAME_BUFFER_H

#include <stddef.h>
#include <stdint.h>

#include <orvane/stacktrace/frames.h>

#include "compiler.h"

namespace orvane {
namespace stacktrace {
namespace impl {

// 512 entries: at most 511 frame addresses and the terminator.
constexpr size_t frame_buffer_bytes = 4096;

// Fills `memory` (`size` bytes) with the calling thread's frames, dropping `skip` + 1 frames
// from the innermost end, and returns the entries written including the terminator, or 0
// when the block cannot hold even the terminator. Runs inside exception dispatch: it neither
// allocates nor clears, and writes only the block.
ORVANE_ALWAYS_INLINE uint64_t frames_to_memory_impl(void* memory, uint64_t size, uint64_t skip) noexcept
{
    if (size < 8)
        return 0;
    const uint64_t capacity = size / 8;
    const void** entries = static_cast<const void**>(memory);
    // collect never writes at or past max_frames, so the terminator lands inside the block.
    const uint64_t n = detail::this_thread_frames::collect(entries, capacity - 1, skip + 1);
    entries[n] = nullptr;
    return n + 1;
}

ORVANE_ALWAYS_INLINE uint64_t frames_to_memory(uint64_t skip, void* memory, uint64_t size) noexcept
{
    return frames_to_memory_impl(memory, size, skip);
}

} // namespace impl
} // namespace stacktrace
} // namespace orvane

#endif
