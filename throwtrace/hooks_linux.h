// What the two hooks of Linux share (throw_hook_linux.cpp, raise_hook_linux.cpp). The library
// defines __cxa_throw and _Unwind_RaiseException: a program's throws bind to its __cxa_throw, so
// the linker names the library ahead of libstdc++ and libgcc, and libstdc++'s own call of the
// unwinder reaches its _Unwind_RaiseException. A throw passes both; the first records it.
#ifndef ORVANE_THROWTRACE_HOOKS_LINUX_H
#define ORVANE_THROWTRACE_HOOKS_LINUX_H

#include <unwind.h>

namespace orvane {
namespace stacktrace {
namespace impl {

// Thrown once at load, to learn whether the process's raises reach the raise hook. Neither hook
// records a trace of it.
struct load_probe {};
extern bool probe_reached_raise_hook;

// The exception that this thread's __cxa_throw hook recorded last, until its raise comes by the
// raise hook, which then leaves it alone. Initial-exec: no __tls_get_addr on the throw path.
extern __thread const _Unwind_Exception* throw_hook_recorded __attribute__((tls_model("initial-exec")));

} // namespace impl
} // namespace stacktrace
} // namespace orvane

#endif
