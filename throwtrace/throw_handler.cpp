// The throw handler and its update of the thread's table.
//
// Everything here runs inside exception dispatch on the raising thread, possibly on many
// threads at once: it touches only the calling thread's table, takes no lock (the process
// heap locks itself), never throws, and on any failure leaves just this exception without a
// trace. The table update is folded into the handler so that the platform walk, which passes
// every frame between it and the throw, has as few frames of ours to pass as possible: the
// walk's skip then drops collect, the handler and the system's frames of the dispatch.
#include "throw_handler.h"

#include "frame_buffer.h"
#include "thread_traces.h"
#include "throw_record.h"

namespace orvane {
namespace stacktrace {
namespace impl {

bool is_rethrow(const EXCEPTION_RECORD& record, const uint64_t* handled) noexcept
{
    const uint64_t object = thrown_object(record);
    return object == 0 || (handled && *handled == object);
}

LONG CALLBACK vectored_throw_handler(EXCEPTION_POINTERS* pointers) noexcept
{
    // Not our business: not a C++ throw. Tested ahead of the thread's table, which leaves
    // the table as it is either way: most exceptions of a process are no throws, and in the
    // GCC ABI every reach into thread-local storage is a call.
    const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
    if (!is_cxx_throw(record))
        return EXCEPTION_CONTINUE_SEARCH;
    // The thread's table, created on first touch (null once the thread's exit released it);
    // nothing to do with the capture switched off.
    thread_traces* traces = this_thread_traces_for_capture();
    if (!traces || !traces->capture_stacktraces_at_throw)
        return EXCEPTION_CONTINUE_SEARCH;
    // The C++ runtime is asked once for the exception being handled: both the rethrow test
    // and the slot search need it.
    uint64_t handled;
    const uint64_t* handling = handled_object(handled) ? &handled : nullptr;
    if (is_rethrow(record, handling))
        return EXCEPTION_CONTINUE_SEARCH;

    // The new slot follows the slot of the exception being handled, or restarts at 0.
    HANDLE heap = GetProcessHeap();
    const uint32_t current = find_slot(*traces, handling);
    const uint32_t new_index = current < traces->count ? current + 1 : 0;
    const uint32_t new_count = new_index + 1;

    // Trim: slots above the new one belong to exceptions whose handling has ended.
    for (uint32_t i = new_count; i < traces->count; ++i) {
        HeapFree(heap, 0, traces->slots[i].frames);
        traces->slots[i].frames = nullptr;
    }

    // Exactly new_count slots; what a growth adds is zeroed, so a new slot has no buffer.
    const SIZE_T bytes = SIZE_T(new_count) * sizeof(trace_slot);
    void* resized = traces->slots ? HeapReAlloc(heap, HEAP_ZERO_MEMORY, traces->slots, bytes)
                                  : HeapAlloc(heap, HEAP_ZERO_MEMORY, bytes);

    // Resize failed; the old array is intact.
    if (!resized) {
        if (new_count > traces->count)
            return EXCEPTION_CONTINUE_SEARCH;
        // The slot meant for this throw is dropped; the handled exception keeps its own.
        traces->count = new_index;
        HeapFree(heap, 0, traces->slots[new_index].frames);
        traces->slots[new_index].frames = nullptr;
        return EXCEPTION_CONTINUE_SEARCH;
    }

    // Record the object and fill the slot's buffer, reused in place when it has one.
    traces->count = new_count;
    traces->slots = static_cast<trace_slot*>(resized);
    trace_slot& slot = traces->slots[new_index];
    slot.thrown_object = thrown_object(record);
    if (!slot.frames) {
        slot.frames = static_cast<const void**>(HeapAlloc(heap, 0, frame_buffer_bytes));
        if (!slot.frames)
            return EXCEPTION_CONTINUE_SEARCH;
    }
    frames_to_memory(throw_capture_skip, slot.frames, frame_buffer_bytes);
    return EXCEPTION_CONTINUE_SEARCH;
}

} // namespace impl
} // namespace stacktrace
} // namespace orvane
