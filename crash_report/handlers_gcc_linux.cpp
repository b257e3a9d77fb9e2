// The callers of terminate on Linux, where each is one function of libstdc++ (measured with GCC 12
// and Clang 14 programs):
// - no catch block takes the exception: the search ends at the stack's end, and __cxa_throw (or
//   __cxa_rethrow, std::rethrow_exception) begins a catch of it and calls terminate; the thrower
//   and all its callers are still on the stack below;
// - a noexcept function or a destructor lets it out, code built by GCC: the function has no entry
//   for the call in its table of call sites, the search stops there and, once the second phase
//   reaches that frame, the personality routine (__gxx_personality_v0) calls terminate through
//   __cxa_call_terminate, on top of the unwinder's frames and the throw's;
// - the same, code built by Clang: the function has a catch-all landing pad that the unwinder
//   enters, the throw's frames gone, and it calls terminate (__clang_call_terminate): neither
//   function is on the stack.
// The functions are told by their address ranges, taken from libstdc++'s symbol table at install:
// nothing on the report path but a walk of the stack.
#include <dlfcn.h>
#include <link.h>
#include <stdint.h>

#include <orvane/stacktrace/frames.h>

#include "handlers_gcc.h"

namespace orvane {
namespace crash_report {

namespace {

struct code_range {
    uintptr_t begin;
    uintptr_t end;
    bool holds(uintptr_t address) const noexcept { return begin <= address && address < end; }
};

// libstdc++'s throws and rethrows, then its personality routine.
code_range uncaught_callers[3];
code_range in_flight_caller;

code_range function_named(void* library, const char* name) noexcept
{
    // From libstdc++'s own handle: the process's lookup finds throw hooks first (this project's
    // __cxa_throw, a sanitizer's), and their callers are not the ones that call terminate.
    void* address = dlsym(library, name);
    Dl_info info;
    void* entry = nullptr;
    if (!address || !dladdr1(address, &info, &entry, RTLD_DL_SYMENT) || !entry)
        return {0, 0};
    const ElfW(Sym)* symbol = static_cast<const ElfW(Sym)*>(entry);
    const uintptr_t begin = reinterpret_cast<uintptr_t>(address);
    return {begin, begin + symbol->st_size};
}

} // namespace

void find_runtime_callers() noexcept
{
    void* cxx_runtime = dlopen("libstdc++.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (!cxx_runtime)
        return;
    uncaught_callers[0] = function_named(cxx_runtime, "__cxa_throw");
    uncaught_callers[1] = function_named(cxx_runtime, "__cxa_rethrow");
    uncaught_callers[2] = function_named(cxx_runtime, "_ZSt17rethrow_exceptionNSt15__exception_ptr13exception_ptrE");
    in_flight_caller = function_named(cxx_runtime, "__gxx_personality_v0");
    // Loaded by the program already, and so it stays.
    dlclose(cxx_runtime);
}

// libgcc returns a rethrow that no catch block takes to __cxa_rethrow, which calls terminate: no
// exception ends by abort before the terminate handler has run.
void watch_unwinder_aborts() noexcept {}

bool escaped_every_catch() noexcept
{
    const void* frames[128];
    const size_t count = stacktrace::detail::this_thread_frames::collect(frames, 128, 0);
    for (size_t i = 0; i < count; ++i) {
        // A return address: the call before it is in the caller, even when the call ends it
        // (terminate returns to the byte after __cxa_throw's last instruction).
        const uintptr_t call = reinterpret_cast<uintptr_t>(frames[i]) - 1;
        if (in_flight_caller.holds(call))
            return false;
        for (const code_range& caller : uncaught_callers)
            if (caller.holds(call))
                return true;
    }
    return false;
}

} // namespace crash_report
} // namespace orvane
