// The throw handler of Windows: a vectored exception handler that sees every C++ throw at the
// start of its dispatch.
//
// Everything here runs inside exception dispatch on the raising thread, possibly on many
// threads at once; the table update (record_throw.h) is folded into the handler so that the
// platform walk, which passes every frame between it and the throw, has as few frames of ours to
// pass as possible: the walk's skip then drops collect, the handler and the system's frames of
// the dispatch.
#include "throw_handler.h"

#include "frame_buffer.h"
#include "record_throw.h"
#include "thread_traces.h"
#include "throw_record.h"

namespace orvane {
namespace stacktrace {
namespace impl {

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
    const raise_info raise = raise_of(record);
    thread_exceptions now;
    read_thread_exceptions(now);
    if (const void** buffer = record_throw(*traces, raise, now))
        frames_to_memory(throw_capture_skip, buffer, frame_buffer_bytes);
    return EXCEPTION_CONTINUE_SEARCH;
}

} // namespace impl
} // namespace stacktrace
} // namespace orvane
