// orvane_frames: the calling thread's return addresses.
//
// Frame addresses are code addresses (const void*), innermost frame first. Every function here
// is safe to call on any thread at any time, including from inside a vectored exception handler
// while an exception is being dispatched: nothing allocates, locks or throws.
#ifndef ORVANE_STACKTRACE_FRAMES_H
#define ORVANE_STACKTRACE_FRAMES_H

#include <stddef.h>

#include <orvane/stacktrace/export.h>

namespace orvane {
namespace stacktrace {
namespace detail {

class this_thread_frames {
public:
    // Writes up to max_frames frame addresses of the calling thread into out, after dropping
    // `skip` frames from the innermost end, and returns how many it wrote. No terminator is
    // written. Both counts are taken modulo 2^32; the result never exceeds 65535 nor
    // max_frames. out must have room for max_frames entries (it may be null when max_frames is
    // 0). The memory stays the caller's.
    ORVANE_API(frames) static size_t collect(const void** out, size_t max_frames, size_t skip) noexcept;
};

// Accept a destination and a frame array and do nothing; always 0. Kept for binary
// compatibility with callers that link them.
ORVANE_API(frames) size_t dump(const char* path, const void* const* frames, size_t count) noexcept;
ORVANE_API(frames) size_t dump(void* handle, const void* const* frames, size_t count) noexcept;

} // namespace detail
} // namespace stacktrace
} // namespace orvane

#endif
