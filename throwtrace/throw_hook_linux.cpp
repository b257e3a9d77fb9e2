// The throw hook of Linux: the library defines the C++ runtime's throw entry point, __cxa_throw,
// so that a program linked with it (or started with it in LD_PRELOAD) calls this one first; it
// records the throw and goes on to libstdc++'s. A library opened later with dlopen comes after
// libstdc++ in the lookup and is never called: the check at load says so.
//
// The hook runs at every C++ throw of the process, on the throwing thread, possibly on many
// threads at once. It never throws, never changes the exception or errno, and on any failure
// leaves just this exception without a trace: which catch block runs is libstdc++'s business.
// Rethrows (throw;, std::rethrow_exception) go through __cxa_rethrow and
// _Unwind_Resume_or_Rethrow, not here: the exception keeps its slot and its trace.
#include <dlfcn.h>
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "frame_buffer.h"
#include "record_throw.h"
#include "thread_exceptions.h"
#include "thread_traces.h"

namespace {

using throw_function = void (*)(void*, void*, void (*)(void*));

// libstdc++'s __cxa_throw (or the next hook's), found once at load.
throw_function next_throw;

throw_function find_next_throw() noexcept
{
    return reinterpret_cast<throw_function>(dlsym(RTLD_NEXT, "__cxa_throw"));
}

__attribute__((constructor)) void check_throw_hook()
{
    next_throw = find_next_throw();
    // Whatever the process's lookup finds first: this hook, or one that forwards to it (a
    // sanitizer's), unless it is the very function this hook forwards to.
    void* in_use = dlsym(RTLD_DEFAULT, "__cxa_throw");
    if (next_throw && in_use == reinterpret_cast<void*>(next_throw))
        fputs("liborvane_throwtrace: C++ throws are not recorded: the library was loaded after the "
              "C++ runtime bound them (dlopen); link the program with it or start it with "
              "LD_PRELOAD=liborvane_throwtrace.so\n",
              stderr);
}

} // namespace

namespace orvane {
namespace stacktrace {
namespace impl {
namespace {

// Folded into the hook, as are record_throw and the fill: collect's skip then drops the hook's
// frame, and the trace starts at the function that threw.
ORVANE_ALWAYS_INLINE void record_this_throw(void* object) noexcept
{
    const int saved_errno = errno;
    if (thread_traces* traces = this_thread_traces()) {
        thread_exceptions now;
        read_thread_exceptions(now);
        if (const void** buffer = record_throw(*traces, reinterpret_cast<uint64_t>(object), now))
            frames_to_memory(0, buffer, frame_buffer_bytes);
    }
    errno = saved_errno;
}

} // namespace
} // namespace impl
} // namespace stacktrace
} // namespace orvane

// Goes on by a jump, not a call (not marked noreturn, which would keep the call): the hook's
// frame is gone before libstdc++ starts unwinding, so no throw pays for unwinding it twice (the
// search and the cleanup phase), registers and all: about 1,500 instructions of the unwinder's
// frame rules at every throw, more than the hook's own work with capture off. The trace is
// taken before the jump and does not change. GCC makes the sibling call from -O2 on.
extern "C" __attribute__((visibility("default"))) void
__cxa_throw(void* object, void* type, void (*destructor)(void*))
{
    orvane::stacktrace::impl::record_this_throw(object);
    // A throw from a constructor that ran before this library's: find the next one now.
    throw_function next = next_throw ? next_throw : find_next_throw();
    if (!next)
        abort();
#ifdef __clang__
    [[clang::musttail]]
#endif
    return next(object, type, destructor);
}
