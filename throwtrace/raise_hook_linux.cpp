// The raise hook of Linux: the library defines the unwinder's entry for raising an exception,
// _Unwind_RaiseException, which the C++ runtime (libstdc++, or libc++abi in a program built with
// libc++) calls through its own PLT; with the library ahead of the unwinder (libgcc's, or LLVM's
// libunwind) in the lookup (hooks_linux.h) every module that raises through the shared unwinder
// comes here first. It records the raises that the throw hook did not: std::rethrow_exception of an
// exception_ptr (on this thread or another), rethrows (throw;, which take no slot), and the
// throws of modules that bind libstdc++'s __cxa_throw directly (RTLD_DEEPBIND) or carry their own
// copy of libstdc++ (-static-libstdc++).
//
// Raises that never come here: those of a module with the unwinder linked in statically, of a
// second unwinder ahead of the library in the lookup, and every raise when the library was opened
// with dlopen after the unwinder. Each raise that does come marks its exception
// (throw_record_linux.cpp), so the catch block of one that came past gets null from the query,
// never another exception's trace.
//
// Runs at every raise of the process, on the raising thread, possibly on many threads at once. It
// never throws, never changes the exception's dispatch or errno, and on any failure leaves just
// this exception without a trace.
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>
#include <unwind.h>

#include <typeinfo>

#include "frame_buffer.h"
#include "hooks_linux.h"
#include "raise_linux.h"
#include "record_throw.h"
#include "thread_exceptions.h"
#include "thread_traces.h"

namespace orvane {
namespace stacktrace {
namespace impl {
namespace {

using raise_function = _Unwind_Reason_Code (*)(_Unwind_Exception*);

// The unwinder's _Unwind_RaiseException (or the next hook's), found once at load.
raise_function find_next_raise() noexcept
{
    return reinterpret_cast<raise_function>(dlsym(RTLD_NEXT, "_Unwind_RaiseException"));
}
raise_function next_raise = find_next_raise();

// Frames of a trace that are not the thrower's: the hook's own, and the runtime function that
// called it (__cxa_throw, std::rethrow_exception). The trace starts at the function that threw.
constexpr uint64_t raise_skip = 1;

// Folded into the hook (compiler.h), as are record_throw and the fill.
template <typename Runtime>
ORVANE_HOOK_WORK void record_this_raise(_Unwind_Exception* exception) noexcept
{
    const int saved_errno = errno;
    if (thread_traces* traces = this_thread_traces()) {
        const raise_info raise = raise_of<Runtime>(exception);
        thread_exceptions now;
        read_exceptions_at_raise<Runtime>(now);
        if (const void** buffer = record_throw(*traces, raise, now))
            frames_to_memory(raise_skip + ORVANE_HOOK_WORK_FRAMES, buffer, frame_buffer_bytes);
    }
    errno = saved_errno;
}

} // namespace
} // namespace impl
} // namespace stacktrace
} // namespace orvane

// Goes on by a jump, as the throw hook does: the hook's frame is gone before the unwinder unwinds.
extern "C" __attribute__((visibility("default"))) _Unwind_Reason_Code
_Unwind_RaiseException(_Unwind_Exception* exception)
{
    using namespace orvane::stacktrace::impl;
    // The throw hook took this one already.
    const bool recorded = exception == throw_hook_recorded;
    throw_hook_recorded = nullptr;
    if (!recorded) {
        switch (cxx_raise_kind(exception, &typeid(load_probe))) {
        case raise_kind::libstdcxx:
            record_this_raise<libstdcxx_exceptions>(exception);
            break;
        case raise_kind::libcxxabi:
            record_this_raise<libcxxabi_exceptions>(exception);
            break;
        case raise_kind::probe:
            probe_reached_raise_hook = true;
            break;
        case raise_kind::other:
            break;
        }
    }
    // A raise from a constructor that ran before this library's: find the next one now.
    raise_function next = next_raise ? next_raise : find_next_raise();
    if (!next)
        abort();
#ifdef __clang__
    [[clang::musttail]]
#endif
    return next(exception);
}
