// The vectored exception handler that records a trace at every new C++ throw.
#ifndef ORVANE_THROWTRACE_THROW_HANDLER_H
#define ORVANE_THROWTRACE_THROW_HANDLER_H

#include <stdint.h>
#include <windows.h>

namespace orvane {
namespace stacktrace {
namespace impl {

// Passed to the fill, which drops one frame more; see throw_handler.cpp for where the
// trace then begins.
constexpr unsigned throw_capture_skip = 4;

// Called by the system on the raising thread, at the start of dispatch, for every exception of
// the process; always lets dispatch go on.
LONG CALLBACK vectored_throw_handler(EXCEPTION_POINTERS* pointers) noexcept;

// True when the throw raises no new object: a plain rethrow (no object), or an object being
// handled thrown again. `object` is thrown_object of the record, `handled` holds the objects of
// the exceptions being handled (handled_objects). Runs inside exception dispatch.
bool is_rethrow(uint64_t object, const uint64_t* handled, unsigned handled_count) noexcept;

} // namespace impl
} // namespace stacktrace
} // namespace orvane

#endif
