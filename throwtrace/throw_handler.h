// The vectored exception handler that records a trace at every new C++ throw.
#ifndef ORVANE_THROWTRACE_THROW_HANDLER_H
#define ORVANE_THROWTRACE_THROW_HANDLER_H

#include <stdint.h>
#include <windows.h>

#include "record_throw.h"

namespace orvane {
namespace stacktrace {
namespace impl {

// Passed to the fill, which drops one frame more; see throw_handler.cpp for where the
// trace then begins.
constexpr unsigned throw_capture_skip = 4;

// Called by the system on the raising thread, at the start of dispatch, for every exception of
// the process; always lets dispatch go on.
LONG CALLBACK vectored_throw_handler(EXCEPTION_POINTERS* pointers) noexcept;

} // namespace impl
} // namespace stacktrace
} // namespace orvane

#endif
