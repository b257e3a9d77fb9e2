// Each thread's table of traces: a stack of slots that follows the nesting of the thread's
// exceptions, one slot per exception thrown while the one below it was being handled or was
// still unwinding. A table is read and written only on its own thread, so nothing here locks.
#ifndef ORVANE_THROWTRACE_THREAD_TRACES_H
#define ORVANE_THROWTRACE_THREAD_TRACES_H

#include <stdint.h>

namespace orvane {
namespace stacktrace {
namespace impl {

struct trace_slot {
    uint64_t thrown_object;  // compared, never dereferenced
    // A trace record (trace_record.h), whose frame buffer the queries hand out, or null. Its
    // low bit is set when the exception of this slot has no trace (thrown with capture off): the
    // record stays for the next throw at this depth, but holds another exception's frames.
    const void** frames;
};

struct thread_traces {
    bool capture_stacktraces_at_throw;
    // The newest C++ throw found no room for a slot: the top slot is an older exception's.
    bool newest_throw_unrecorded;
    uint32_t count;     // slots 0 .. count - 1 are live; the array holds exactly count slots
    trace_slot* slots;  // process heap; null until the first throw
};

constexpr uintptr_t no_trace_mark = 1;

// The slot's buffer, marked or not: what the slot owns.
inline const void** slot_buffer(const trace_slot& slot) noexcept
{
    return reinterpret_cast<const void**>(reinterpret_cast<uintptr_t>(slot.frames) & ~no_trace_mark);
}

// The trace of the slot's exception, or null when it has none.
inline const void* const* slot_trace(const trace_slot& slot) noexcept
{
    return reinterpret_cast<uintptr_t>(slot.frames) & no_trace_mark ? nullptr : slot.frames;
}

void init_thread_traces(thread_traces& traces) noexcept;
// Lets go of the records of the live slots and frees the slot array.
void release_thread_traces(thread_traces& traces) noexcept;

// The calling thread's table, created on first touch (capture on, no slots). Null when no table
// can be had: no memory for it, or the thread's exit has already released it (a table made
// then would never be freed). See table_storage_windows.cpp.
thread_traces* this_thread_traces() noexcept;

// Index of the newest slot that holds the object of an exception that the calling thread is
// handling, or count when it handles none or no slot matches.
uint32_t find_current_slot(const thread_traces& traces) noexcept;
// The same search for objects already asked of the C++ runtime (handled_objects).
uint32_t find_slot(const thread_traces& traces, const uint64_t* handled, unsigned handled_count) noexcept;

// The storage's life, driven by the library's attach and detach (dll_main_windows.cpp); all
// under the loader lock.
bool attach_table_storage() noexcept;
// The calling thread's exit: its table is released and the thread marked, so that a throw later
// in the same exit makes no table.
void release_this_thread_traces() noexcept;
// The library's unload: every table still held is released (no thread can be inside the
// handler then, and the buffers handed out are documented to end with the library), unless
// the process is ending, where other threads stopped wherever they were.
void detach_table_storage(bool process_exit) noexcept;

} // namespace impl
} // namespace stacktrace
} // namespace orvane

#endif
