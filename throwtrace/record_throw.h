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
// What a slot holds is a trace record (trace_record.h): its own, or, for a raise of an object
// that carries the trace of its throw (GCC ABI: std::rethrow_exception), that one.
#ifndef ORVANE_THROWTRACE_RECORD_THROW_H
#define ORVANE_THROWTRACE_RECORD_THROW_H

#include <stdint.h>

#include "carried_trace.h"
#include "compiler.h"
#include "frame_buffer.h"
#include "record_holds.h"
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

// The record that `traces` gives the raise: the slot's own, reused in place while no one else
// holds it, or a new one; or the record that the raised object carries, shared. Null when the
// slot ends up with none (capture off, no memory). Returns the record to fill with the walk, or
// null when there is none to fill.
ORVANE_ALWAYS_INLINE const void** take_record(table_memory& memory, thread_traces& traces, trace_slot& slot,
                                              const raise_info& raise) noexcept
{
    const void** buffer = slot_buffer(slot);
    // With capture off the slot keeps its record for later throws at this depth, marked as no
    // trace of this exception.
    if (!traces.capture_stacktraces_at_throw) {
        slot.frames = buffer ? reinterpret_cast<const void**>(reinterpret_cast<uintptr_t>(buffer) | no_trace_mark)
                             : nullptr;
        return nullptr;
    }
    if (const void** carried = carried_record(raise)) {
        if (buffer != carried) {
            release_trace_record(memory, buffer);
            hold_trace_record(carried);
        }
        slot.frames = carried;
        return nullptr;
    }
    // A record that an object still carries, or that another thread's slot shares, is that
    // exception's trace: the slot lets go of it and takes a new one.
    if (buffer && !held_by_slot_alone(buffer)) {
        release_trace_record(memory, buffer);
        buffer = nullptr;
    }
    if (!buffer)
        buffer = new_trace_record(memory);
    // Without a record the slot stays live: this exception has no trace.
    slot.frames = buffer;
    if (buffer)
        carry_with_object(raise, buffer);
    return buffer;
}

// Takes the slot of a raise in `traces`, given what the C++ runtime says of the thread's
// exceptions now. Returns the record to fill with the raise's trace, or null when there is
// nothing to fill: a rethrow, capture off, a trace carried by the object, or no memory. Folded
// into the hook, so that the walk has no frame of it to pass.
ORVANE_ALWAYS_INLINE const void** record_throw(thread_traces& traces, const raise_info& raise,
                                               const thread_exceptions& now) noexcept
{
    if (is_rethrow(raise.object, now.handled, now.handled_count)) {
        // The raise answers to the same slot as the exception it throws again.
        if (raise.mark)
            *raise.mark = now.handled_mark;
        return nullptr;
    }
    if (raise.mark)
        *raise.mark = nullptr;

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
        release_trace_record(memory, slot_buffer(traces.slots[i]));
        traces.slots[i].frames = nullptr;
    }

    // Exactly new_count slots; what a growth adds is zeroed, so a new slot has no record.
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
            release_trace_record(memory, slot_buffer(traces.slots[new_index]));
            traces.slots[new_index].frames = nullptr;
            return nullptr;
        }
        traces.slots = static_cast<trace_slot*>(resized);
    }
    traces.count = new_count;
    traces.newest_throw_unrecorded = false;

    trace_slot& slot = traces.slots[new_index];
    slot.thrown_object = raise.object;
    const void** buffer = take_record(memory, traces, slot, raise);
    if (raise.mark)
        *raise.mark = slot_buffer(slot);
    return buffer;
}

} // namespace impl
} // namespace stacktrace
} // namespace orvane

#endif
