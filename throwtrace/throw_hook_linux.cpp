// The throw hook of Linux: the library defines the C++ runtime's throw entry point, __cxa_throw,
// so that a program linked with it (or started with it in LD_PRELOAD) calls this one first; it
// records the throw and goes on to libstdc++'s. A library opened later with dlopen comes after
// libstdc++ in the lookup and is never called, as is a program with libstdc++ linked in
// statically: the check at load finds either and says so.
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

#include <new>
#include <typeinfo>

#include "frame_buffer.h"
#include "record_throw.h"
#include "thread_exceptions.h"
#include "thread_traces.h"

// libstdc++'s, declared here: <cxxabi.h> declares __cxa_throw too, with the type_info type.
extern "C" void* __cxa_allocate_exception(size_t size) noexcept;

namespace {

using throw_function = void (*)(void*, void*, void (*)(void*));

// libstdc++'s __cxa_throw (or the next hook's), found once at load.
throw_function next_throw;

throw_function find_next_throw() noexcept
{
    return reinterpret_cast<throw_function>(dlsym(RTLD_NEXT, "__cxa_throw"));
}

// Thrown once at load, through the __cxa_throw the process's code binds to, to learn whether it
// reaches this hook. The hook records no trace of it.
struct load_probe {};
bool probe_reached_hook;

// Whether a throw of the process reaches this hook: through the first __cxa_throw of the global
// lookup, which is this one, or one that forwards to it (a sanitizer's). It does not when the
// library was opened with dlopen after the C++ runtime, or when the program has the C++ runtime
// linked in statically (its own throws are then calls within the program).
bool throws_reach_hook() noexcept
{
    auto in_use = reinterpret_cast<throw_function>(dlsym(RTLD_DEFAULT, "__cxa_throw"));
    if (!in_use)
        return false;
    try {
        void* probe = __cxa_allocate_exception(sizeof(load_probe));
        new (probe) load_probe;
        in_use(probe, const_cast<std::type_info*>(&typeid(load_probe)), nullptr);
    } catch (const load_probe&) {
    } catch (...) {
        return false;
    }
    return probe_reached_hook;
}

__attribute__((constructor)) void check_throw_hook()
{
    next_throw = find_next_throw();
    if (!throws_reach_hook())
        fputs("liborvane_throwtrace: C++ throws are not recorded: they do not reach this library "
              "(opened with dlopen after the C++ runtime, or a program with the C++ runtime linked "
              "in statically); link the program with it, or start it with "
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
    if (type != &typeid(load_probe))
        orvane::stacktrace::impl::record_this_throw(object);
    else
        probe_reached_hook = true;
    // A throw from a constructor that ran before this library's: find the next one now.
    throw_function next = next_throw ? next_throw : find_next_throw();
    if (!next)
        abort();
#ifdef __clang__
    [[clang::musttail]]
#endif
    return next(object, type, destructor);
}
