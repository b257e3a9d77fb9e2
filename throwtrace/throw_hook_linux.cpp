// The throw hook of Linux: the library defines the C++ runtime's throw entry point, __cxa_throw,
// so that a program linked with it (or started with it in LD_PRELOAD) calls this one first; it
// records the throw and goes on to the C++ runtime's: libstdc++'s, or libc++abi's in a program
// built with libc++ (cxx_runtime_linux.h). Binding the program's throws here also makes the
// linker name the library ahead of libstdc++ and libgcc, which puts its raise hook first
// (raise_hook_linux.cpp): that one sees every other raise of a C++ exception.
//
// The hook runs at every C++ throw of the process, on the throwing thread, possibly on many
// threads at once. It never throws, never changes the exception or errno, and on any failure
// leaves just this exception without a trace: which catch block runs is the runtime's business.
#include <dlfcn.h>
#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <new>
#include <typeinfo>

#include "frame_buffer.h"
#include "hooks_linux.h"
#include "raise_linux.h"
#include "record_throw.h"
#include "thread_exceptions.h"
#include "thread_traces.h"

// The C++ runtime's, declared here: <cxxabi.h> declares __cxa_throw too, with the type_info type.
extern "C" void* __cxa_allocate_exception(size_t size) noexcept;

namespace orvane {
namespace stacktrace {
namespace impl {

bool probe_reached_raise_hook;
__thread const _Unwind_Exception* throw_hook_recorded;

namespace {

using throw_function = void (*)(void*, void*, void (*)(void*));

// The C++ runtime's __cxa_throw (or the next hook's), found once at load.
throw_function next_throw;

throw_function find_next_throw() noexcept
{
    return reinterpret_cast<throw_function>(dlsym(RTLD_NEXT, "__cxa_throw"));
}

// Whether the raises of the process reach the raise hook: the probe is thrown through the
// __cxa_throw the process's code binds to, and its raise goes through the first
// _Unwind_RaiseException of the global lookup, which is the library's, or one that forwards to
// it (a sanitizer's). It does not when the library was opened with dlopen after the C++ runtime,
// when another unwinder comes first, or when the program has the unwinder linked in statically.
// Learns the process's C++ runtime on the way (process_runtime): the one whose header the throw
// hook writes. Until then the throw hook only goes on, and the raise hook sees the throw.
bool raises_reach_hook() noexcept
{
    auto in_use = reinterpret_cast<throw_function>(dlsym(RTLD_DEFAULT, "__cxa_throw"));
    if (!in_use)
        return false;
    try {
        void* probe = __cxa_allocate_exception(sizeof(load_probe));
        new (probe) load_probe;
        in_use(probe, const_cast<std::type_info*>(&typeid(load_probe)), nullptr);
    } catch (const load_probe& probe) {
        // Every C++ runtime of the Itanium ABI puts the unwinder's header right before the
        // thrown object; its class names the runtime that threw it.
        process_runtime.store(runtime_of_probe(reinterpret_cast<const _Unwind_Exception*>(&probe) - 1),
                              std::memory_order_relaxed);
    } catch (...) {
        process_runtime.store(cxx_runtime::unknown, std::memory_order_relaxed);
        return false;
    }
    return probe_reached_raise_hook;
}

__attribute__((constructor)) void check_hooks()
{
    next_throw = find_next_throw();
    const bool reached = raises_reach_hook();
    if (runtime_in_use() == cxx_runtime::unknown)
        fputs("liborvane_throwtrace: C++ throws are not recorded: the process's C++ runtime is "
              "neither libstdc++ nor libc++abi, whose exceptions the library reads\n",
              stderr);
    else if (!reached)
        fputs("liborvane_throwtrace: C++ throws are not recorded: they do not reach this library "
              "(opened with dlopen after the C++ runtime, another unwinder ahead of it, or a "
              "program with the unwinder linked in statically); link the program with it, or "
              "start it with LD_PRELOAD=liborvane_throwtrace.so\n",
              stderr);
}

// Folded into the hook (compiler.h), as are record_throw and the fill: collect's skip then drops
// the hook's frame, and the trace starts at the function that threw. The runtime has not yet
// written the exception's header: returns the destructor for the throw to pass on, wrapped where
// the object carries its trace.
template <typename Runtime>
ORVANE_HOOK_WORK object_destructor record_this_throw(void* object, object_destructor destructor) noexcept
{
    const int saved_errno = errno;
    if (thread_traces* traces = this_thread_traces()) {
        const raise_info raise = throw_of<Runtime>(object, destructor);
        thread_exceptions now;
        read_exceptions_at_throw<Runtime>(now);
        if (const void** buffer = record_throw(*traces, raise, now))
            frames_to_memory(ORVANE_HOOK_WORK_FRAMES, buffer, frame_buffer_bytes);
    }
    throw_hook_recorded = static_cast<const _Unwind_Exception*>(object) - 1;
    errno = saved_errno;
    return destructor;
}

} // namespace
} // namespace impl
} // namespace stacktrace
} // namespace orvane

// Goes on by a jump, not a call (not marked noreturn, which would keep the call): the hook's
// frame is gone before the runtime starts unwinding, so no throw pays for unwinding it twice (the
// search and the cleanup phase), registers and all: about 1,500 instructions of the unwinder's
// frame rules at every throw, more than the hook's own work with capture off. The trace is
// taken before the jump and does not change. GCC makes the sibling call from -O2 on.
extern "C" __attribute__((visibility("default"))) void
__cxa_throw(void* object, void* type, void (*destructor)(void*))
{
    using namespace orvane::stacktrace::impl;
    if (type != &typeid(load_probe)) {
        const cxx_runtime runtime = runtime_in_use();
        if (runtime == cxx_runtime::libstdcxx)
            destructor = record_this_throw<libstdcxx_exceptions>(object, destructor);
        else if (runtime == cxx_runtime::libcxxabi)
            destructor = record_this_throw<libcxxabi_exceptions>(object, destructor);
    }
    // A throw from a constructor that ran before this library's: find the next one now.
    throw_function next = next_throw ? next_throw : find_next_throw();
    if (!next)
        abort();
#ifdef __clang__
    [[clang::musttail]]
#endif
    return next(object, type, destructor);
}
