// The throw handler and its update of the thread's table.
//
// Everything here runs inside exception dispatch on the raising thread, possibly on many
// threads at once: it touches only the calling thread's table, takes no lock but the process
// heap's (and the table list's once per thread, table_storage_windows.cpp), never throws, and on
// any failure leaves just this exception without a trace. The table update is folded into the
// handler so that the platform walk, which passes every frame between it and the throw, has as
// few frames of ours to pass as possible: the walk's skip then drops collect, the handler and
// the system's frames of the dispatch.
//
// Two rules decide the slot of a new throw:
// - every C++ throw that is not a rethrow takes a slot, also with capture off, where the slot is
//   marked as having no trace: a query for that exception answers null, never the trace of an
//   earlier exception that left its object at the same address;
// - a throw while another exception is still in flight (a destructor throwing and catching
//   while that exception unwinds) takes the slot after the newest: the exception in flight, and
//   every one being handled below it, keeps its slot.
#include "throw_handler.h"

#include "frame_buffer.h"
#include "thread_traces.h"
#include "throw_record.h"

namespace orvane {
namespace stacktrace {
namespace impl {

bool is_rethrow(uint64_t object, const uint64_t* handled, unsigned handled_count) noexcept
{
    if (object == 0)
        return true;
    for (unsigned k = 0; k < handled_count; ++k)
        if (handled[k] == object)
            return true;
    return false;
}

LONG CALLBACK vectored_throw_handler(EXCEPTION_POINTERS* pointers) noexcept
{
    // Not our business: not a C++ throw, unless it is a fault of our own reading of a record.
    // Tested ahead of the thread's table, which is left as it is either way.
    const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
    if (!is_cxx_throw(record))
        return resume_after_record_read_fault(*pointers) ? EXCEPTION_CONTINUE_EXECUTION
                                                         : EXCEPTION_CONTINUE_SEARCH;
    // The thread's table, created on first touch; none once the thread's exit released it.
    thread_traces* traces = this_thread_traces();
    if (!traces)
        return EXCEPTION_CONTINUE_SEARCH;
    // The record and the C++ runtime are read once: the rethrow test, the slot choice and the
    // slot itself need them (in the GCC ABI each read of the record is a guarded load).
    const uint64_t object = thrown_object(record);
    thread_exceptions now;
    read_thread_exceptions(now);
    if (is_rethrow(object, now.handled, now.handled_count))
        return EXCEPTION_CONTINUE_SEARCH;

    // The new slot follows the slot of the exception being handled, or restarts at 0; while
    // another exception is in flight it follows the newest slot instead.
    HANDLE heap = GetProcessHeap();
    uint32_t new_index;
    if (now.other_in_flight) {
        new_index = traces->count;
    } else {
        const uint32_t current = find_slot(*traces, now.handled, now.handled_count);
        new_index = current < traces->count ? current + 1 : 0;
    }
    const uint32_t new_count = new_index + 1;

    // Trim: slots above the new one belong to exceptions whose handling has ended.
    for (uint32_t i = new_count; i < traces->count; ++i) {
        HeapFree(heap, 0, slot_buffer(traces->slots[i]));
        traces->slots[i].frames = nullptr;
    }

    // Exactly new_count slots; what a growth adds is zeroed, so a new slot has no buffer.
    // A throw at the depth of the last one keeps the array as it is: no heap call.
    if (new_count != traces->count || !traces->slots) {
        const SIZE_T bytes = SIZE_T(new_count) * sizeof(trace_slot);
        void* resized = traces->slots ? HeapReAlloc(heap, HEAP_ZERO_MEMORY, traces->slots, bytes)
                                      : HeapAlloc(heap, HEAP_ZERO_MEMORY, bytes);
        // Resize failed; the old array is intact.
        if (!resized) {
            traces->newest_throw_unrecorded = true;
            if (new_count > traces->count)
                return EXCEPTION_CONTINUE_SEARCH;
            // The slot meant for this throw is dropped; the handled exception keeps its own.
            traces->count = new_index;
            HeapFree(heap, 0, slot_buffer(traces->slots[new_index]));
            traces->slots[new_index].frames = nullptr;
            return EXCEPTION_CONTINUE_SEARCH;
        }
        traces->slots = static_cast<trace_slot*>(resized);
    }
    traces->count = new_count;
    traces->newest_throw_unrecorded = false;

    // Record the object; with capture off, keep the slot's buffer for later throws at this
    // depth, marked as no trace of this exception.
    trace_slot& slot = traces->slots[new_index];
    slot.thrown_object = object;
    const void** buffer = slot_buffer(slot);
    if (!traces->capture_stacktraces_at_throw) {
        slot.frames = buffer ? reinterpret_cast<const void**>(reinterpret_cast<uintptr_t>(buffer) | no_trace_mark)
                             : nullptr;
        return EXCEPTION_CONTINUE_SEARCH;
    }
    // Fill the slot's buffer, reused in place when it has one.
    if (!buffer) {
        buffer = static_cast<const void**>(HeapAlloc(heap, 0, frame_buffer_bytes));
        // The slot stays live without a buffer: this exception has no trace.
        if (!buffer)
            return EXCEPTION_CONTINUE_SEARCH;
    }
    slot.frames = buffer;
    frames_to_memory(throw_capture_skip, buffer, frame_buffer_bytes);
    return EXCEPTION_CONTINUE_SEARCH;
}

} // namespace impl
} // namespace stacktrace
} // namespace orvane
