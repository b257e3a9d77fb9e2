// The exported queries. They read only the calling thread's table and never allocate beyond
// its first-touch creation.
#include <orvane/stacktrace/throwtrace.h>

#include <orvane/stacktrace/frames.h>

#include "thread_traces.h"
#include "thread_exceptions.h"

using namespace orvane::stacktrace::impl;

namespace {

// The switch handed out where a thread can have no table (no memory for one, or its exit has
// released it): nothing is recorded on such a thread, whatever is written here.
bool switch_without_table = true;

} // namespace

extern "C" const void* orvane_stacktrace_impl_current_exception_stacktrace(void)
{
    adopt_loaded_cxx_runtimes();
    const thread_traces* traces = this_thread_traces();
    if (!traces)
        return nullptr;
    const uint32_t current = find_answering_slot(*traces);
    if (current >= traces->count)
        return nullptr;
    return slot_trace(traces->slots[current]);
}

extern "C" bool* orvane_stacktrace_impl_ref_capture_stacktraces_at_throw(void)
{
    thread_traces* traces = this_thread_traces();
    return traces ? &traces->capture_stacktraces_at_throw : &switch_without_table;
}

namespace orvane {
namespace stacktrace {
namespace impl {

void assert_no_pending_traces() noexcept {}

} // namespace impl
} // namespace stacktrace
} // namespace orvane
