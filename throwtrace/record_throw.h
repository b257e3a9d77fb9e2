// The update of the thread's table at a C++ throw, the same on every platform; the platform's
// throw hook (the vectored handler on Windows, the __cxa_throw hook on Linux) calls it and then
// fills the buffer it hands back with the walk.
//
// It runs at the throw on the throwing thread, possibly on many threads at once: it touches only
// the calling thread's table, takes no lock but the heap's, never throws, and on any failure
// leaves just this exception without a trace.
//
// Two rules decide the slot of a new throw:
// - every C++ throw that is not a rethrow takes a slot, also with capture off, where the slot is
//   marked as having no trace: a query for that exception answers null, never the trace of an
//   earlier exception that left its object at the same address;
// - a throw while another exception is still in flight (a destructor throwing and catching
//   while that exception unwinds) takes the slot after the newest: the exception in flight, and
//   every one being handled below it, keeps its slot.
#ifndef ORVANE_THROWTRACE_RECORD_THROW_H
#define ORVANE_THROWTRACE_RECORD_THROW_H

#include <stdint.h>

#include "compiler.h"
#include "frame_buffer.h"
#include "table_memory.h"
#include "thread_exceptions.h"
#include "thread_traces.h"

namespace orvane {
namespace stacktrace {
namespace impl {

// True when the throw raises no new object: a plain rethrow (no object), or an object being
// handled thrown again. `object` is the thrown object's key, `handled` holds the objects of the
// exceptions being handled (handled_objects). Inline, as the rest of the throw path.
ORVANE_ALWAYS_INLINE bool is_rethrow(uint64_t object, const uint64_t* handled, unsigned handled_count) noexcept
{
    if (object == 0)
        return true;
    for (unsigned k = 0; k < handled_count; ++k)
        if (handled[k] == object)
            return true;
    return false;
}

// Takes the slot of a new throw of `object` in `traces`, given what the C++ runtime says of the
// thread's exceptions now. Returns the buffer of frame_buffer_bytes to fill with the throw's
// trace, or null when there is nothing to fill: a rethrow, capture off, or no memory. Folded into
// the hook, so that the walk has no frame of it to pass.
ORVANE_ALWAYS_INLINE const void** record_throw(thread_traces& traces, uint64_t object,
                                               const thread_exceptions& now) noexcept
{
    if (is_rethrow(object, now.handled, now.handled_count))
        return nullptr;

    // The new slot follows the slot of the exception being handled, or restarts at 0; while
    // another exception is in flight it follows the newest slot instead.
    table_memory memory;
    uint32_t new_index;
    if (now.other_in_flight) {
        new_index = traces.count;
    } else {
        const uint32_t current = find_slot(traces, now.handled, now.handled_count);
        new_index = current < traces.count ? current + 1 : 0;
    }
    const uint32_t new_count = new_index + 1;

    // Trim: slots above the new one belong to exceptions whose handling has ended.
    for (uint32_t i = new_count; i < traces.count; ++i) {
        memory.free(slot_buffer(traces.slots[i]));
        traces.slots[i].frames = nullptr;
    }

    // Exactly new_count slots; what a growth adds is zeroed, so a new slot has no buffer.
    // A throw at the depth of the last one keeps the array as it is: no heap call.
    if (new_count != traces.count || !traces.slots) {
        const size_t bytes = size_t(new_count) * sizeof(trace_slot);
        void* resized = traces.slots
                            ? memory.resize_zeroed(traces.slots, size_t(traces.count) * sizeof(trace_slot), bytes)
                            : memory.allocate_zeroed(bytes);
        // Resize failed; the old array is intact.
        if (!resized) {
            traces.newest_throw_unrecorded = true;
            if (new_count > traces.count)
                return nullptr;
            // The slot meant for this throw is dropped; the handled exception keeps its own.
            traces.count = new_index;
            memory.free(slot_buffer(traces.slots[new_index]));
            traces.slots[new_index].frames = nullptr;
            return nullptr;
        }
        traces.slots = static_cast<trace_slot*>(resized);
    }
    traces.count = new_count;
    traces.newest_throw_unrecorded = false;

    // Record the object; with capture off, keep the slot's buffer for later throws at this
    // depth, marked as no trace of this exception.
    trace_slot& slot = traces.slots[new_index];
    slot.thrown_object = object;
    const void** buffer = slot_buffer(slot);
    if (!traces.capture_stacktraces_at_throw) {
        slot.frames = buffer ? reinterpret_cast<const void**>(reinterpret_cast<uintptr_t>(buffer) | no_trace_mark)
                             : nullptr;
        return nullptr;
    }
    // The slot's buffer is reused in place when it has one.
    if (!buffer) {
        buffer = static_cast<const void**>(memory.allocate(frame_buffer_bytes));
        // The slot stays live without a buffer: this exception has no trace.
        if (!buffer)
            return nullptr;
    }
    slot.frames = buffer;
    return buffer;
}

} // namespace impl
} // namespace stacktrace
} // namespace orvane

#endif
