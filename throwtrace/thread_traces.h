// Each thread's table of traces: a stack of slots that follows the nesting of the thread's
// catch blocks, one slot per exception thrown while the one below it was being handled.
// A table is read and written only on its own thread, so nothing here locks.
#ifndef ORVANE_THROWTRACE_THREAD_TRACES_H
#define ORVANE_THROWTRACE_THREAD_TRACES_H

#include <stdint.h>

namespace orvane {
namespace stacktrace {
namespace impl {

struct trace_slot {
    uint64_t thrown_object;  // compared, never dereferenced
    const void** frames;     // a frame buffer of frame_buffer_bytes, or null
};

struct thread_traces {
    bool capture_stacktraces_at_throw;
    uint32_t count;     // slots 0 .. count - 1 are live; the array holds exactly count slots
    trace_slot* slots;  // process heap; null until the first capture
};

void init_thread_traces(thread_traces& traces) noexcept;
// Frees the frame buffers of the live slots and the slot array.
void release_thread_traces(thread_traces& traces) noexcept;

// The calling thread's table, created on first touch (capture on, no slots); its release is
// arranged for the thread's exit. Once the thread's exit has released it, this is the same
// table, empty for good.
thread_traces& this_thread_traces() noexcept;

// The same table for the throw handler, or null once the thread's exit has released it: a
// capture then would allocate memory that nothing frees any more.
thread_traces* this_thread_traces_for_capture() noexcept;

// Index of the newest slot that holds the object of the exception that the calling thread is
// handling, or count when it handles none or no slot matches.
uint32_t find_current_slot(const thread_traces& traces) noexcept;
// The same search for an object already asked of the C++ runtime (null: none is handled).
uint32_t find_slot(const thread_traces& traces, const uint64_t* handled) noexcept;

} // namespace impl
} // namespace stacktrace
} // namespace orvane

#endif
