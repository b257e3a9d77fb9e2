// The query for an exception nobody caught, on Linux. There is no exception record: the argument
// is the thrown object's address, as std::exception_ptr and abi::__cxa_current_primary_exception
// give it. Without one, the thread's newest throw while it is still under way.
#include <orvane/stacktrace/throwtrace.h>

#include <stdint.h>

#include "raise_linux.h"
#include "thread_traces.h"
#include "under_way.h"

using namespace orvane::stacktrace::impl;

namespace {

// A trace starts at the function that threw (the hook's frame is left out), and that frame
// stays on the stack for as long as the throw is under way: the unwinder's search and its
// second phase run on top of it, and so do the personality routine's call of terminate and
// __cxa_throw's own when no catch block was found. Nothing of the trace lies apart.
constexpr size_t throw_frames_apart = 0;

} // namespace

extern "C" const void* orvane_stacktrace_impl_uncaught_exception_stacktrace(const void* thrown_object)
{
    const thread_traces* traces = this_thread_traces();
    if (!traces)
        return nullptr;
    if (!thrown_object)
        return newest_throw_under_way(*traces, throw_frames_apart);
    const uint64_t key = reinterpret_cast<uint64_t>(thrown_object);
    const uint32_t found = find_slot(*traces, &key, 1);
    if (found >= traces->count || !slot_answers_for_object(traces->slots[found], thrown_object))
        return nullptr;
    return slot_trace(traces->slots[found]);
}
