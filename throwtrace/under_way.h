// The answer of the uncaught-exception query when it has no exception at hand: the thread's
// newest throw, only while that throw is still under way. Shared by both platforms; what differs
// is how many of a trace's innermost frames a later walk from the same throw does not share.
#ifndef ORVANE_THROWTRACE_UNDER_WAY_H
#define ORVANE_THROWTRACE_UNDER_WAY_H

#include <stddef.h>

#include "thread_traces.h"

namespace orvane {
namespace stacktrace {
namespace impl {

// The trace of the newest throw in `traces`, or null: when that throw has no trace (capture
// off, or no memory for it or for its slot), or when it is no longer under way on the calling
// thread's stack. `innermost_apart`: the innermost frames of a recorded trace that a walk from
// later in the same throw (its dispatch, a cleanup, terminate) need not share.
const void* newest_throw_under_way(const thread_traces& traces, size_t innermost_apart) noexcept;

} // namespace impl
} // namespace stacktrace
} // namespace orvane

#endif
