// The callers of terminate on Linux, where each is one function of the C++ runtime, libstdc++, or
// libc++abi and libc++ in a program built with libc++ (measured with GCC 12 and Clang 14 programs,
// and Clang 14 with libc++ 14):
// - no catch block takes the exception: the search ends at the stack's end, and __cxa_throw (or
//   __cxa_rethrow, std::rethrow_exception) begins a catch of it and calls terminate; the thrower
//   and all its callers are still on the stack below (libc++'s std::rethrow_exception calls
//   terminate itself once libc++abi's raise returns);
// - a noexcept function or a destructor lets it out, code built by GCC: the function has no entry
//   for the call in its table of call sites, the search stops there and, once the second phase
//   reaches that frame, the personality routine (__gxx_personality_v0) calls terminate through
//   __cxa_call_terminate, on top of the unwinder's frames and the throw's;
// - the same, code built by Clang: the function has a catch-all landing pad that the unwinder
//   enters, the throw's frames gone, and it calls terminate (__clang_call_terminate): neither
//   function is on the stack.
// The functions are told by their address ranges, taken from the runtimes' symbol tables at
// install, of each runtime the process has loaded (a libc++ program has libstdc++ too, which this
// library needs): nothing on the report path but a walk of the stack.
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

// The runtimes' throws and rethrows, and their personality routines.
code_range uncaught_callers[6];
code_range in_flight_callers[2];

code_range function_named(void* library, const char* name) noexcept
{
    // From the runtime's own handle: the process's lookup finds throw hooks first (this project's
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

// The ranges of `names` in the library `soname`, when the process has it loaded.
void find_functions(const char* soname, const char* const* names, size_t count, code_range* ranges) noexcept
{
    void* library = dlopen(soname, RTLD_NOW | RTLD_NOLOAD);
    if (!library)
        return;
    for (size_t i = 0; i < count; ++i)
        ranges[i] = function_named(library, names[i]);
    // Loaded by the program already, and so it stays.
    dlclose(library);
}

} // namespace

void find_runtime_callers() noexcept
{
    static const char* const libstdcxx_throws[] = {
        "__cxa_throw", "__cxa_rethrow", "_ZSt17rethrow_exceptionNSt15__exception_ptr13exception_ptrE"};
    static const char* const libcxxabi_throws[] = {"__cxa_throw", "__cxa_rethrow"};
    static const char* const libcxx_throws[] = {"_ZSt17rethrow_exceptionSt13exception_ptr"};
    static const char* const personality[] = {"__gxx_personality_v0"};
    find_functions("libstdc++.so.6", libstdcxx_throws, 3, uncaught_callers);
    find_functions("libc++abi.so.1", libcxxabi_throws, 2, uncaught_callers + 3);
    find_functions("libc++.so.1", libcxx_throws, 1, uncaught_callers + 5);
    find_functions("libstdc++.so.6", personality, 1, in_flight_callers);
    find_functions("libc++abi.so.1", personality, 1, in_flight_callers + 1);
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
        for (const code_range& caller : in_flight_callers)
            if (caller.holds(call))
                return false;
        for (const code_range& caller : uncaught_callers)
            if (caller.holds(call))
                return true;
    }
    return false;
}

} // namespace crash_report
} // namespace orvane
