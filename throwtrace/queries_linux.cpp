// The query for an exception nobody caught, on Linux. There is no exception record: the argument
// is the thrown object's address, as std::exception_ptr and abi::__cxa_current_primary_exception
// give it. Without one, no answer yet: which slot belongs to the throw still in flight is not
// known here, and the answer must be the right trace or none.
#include <orvane/stacktrace/throwtrace.h>

#include <stdint.h>

#include "thread_traces.h"

using namespace orvane::stacktrace::impl;

extern "C" const void* orvane_stacktrace_impl_uncaught_exception_stacktrace(const void* thrown_object)
{
    const thread_traces* traces = this_thread_traces();
    if (!traces || !thrown_object)
        return nullptr;
    const uint64_t key = reinterpret_cast<uint64_t>(thrown_object);
    const uint32_t found = find_slot(*traces, &key, 1);
    return found < traces->count ? slot_trace(traces->slots[found]) : nullptr;
}
