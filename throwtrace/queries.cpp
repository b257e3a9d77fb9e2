// The exported queries. They read only the calling thread's table and never allocate beyond
// its first-touch creation.
#include <orvane/stacktrace/throwtrace.h>

#include "thread_traces.h"

using namespace orvane::stacktrace::impl;

extern "C" const void* orvane_stacktrace_impl_current_exception_stacktrace(void)
{
    const thread_traces& traces = this_thread_traces();
    const uint32_t current = find_current_slot(traces);
    if (current >= traces.count)
        return nullptr;
    return traces.slots[current].frames;
}

extern "C" bool* orvane_stacktrace_impl_ref_capture_stacktraces_at_throw(void)
{
    return &this_thread_traces().capture_stacktraces_at_throw;
}

namespace orvane {
namespace stacktrace {
namespace impl {

void assert_no_pending_traces() noexcept {}

} // namespace impl
} // namespace stacktrace
} // namespace orvane
