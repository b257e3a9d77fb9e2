// Throws through two functions, catches, and checks that the installed library hands the catch
// block a trace that holds the throwing function before its caller, and that the installed
// companion names it; and that the program runs with the libraries of its configuration, from
// where the package puts them (on Windows copied beside it, with MinGW-w64 the C++ runtime's too).
#include <stdio.h>
#include <string.h>

#include <orvane/stacktrace/symbols.h>
#include <orvane/stacktrace/throwtrace.h>
// Without a C++ standard library (the MSVC-ABI cross build) they declare nothing, and compile.
#include <orvane/stacktrace/trace_text.h>
#include <orvane/stacktrace/version.h>

#include "loaded_modules.h"

extern "C" int switch_is_shared_with_c(void);

namespace {

struct failure {
    int code;
};

#ifdef _WIN32
#define LIBRARY_FILE(name) name CONSUMER_DLL_SUFFIX ".dll"
#ifdef __MINGW32__
// Without debug information the COFF symbol table that MinGW-w64's linker keeps names it.
#define THROWER_TEXT "thrower"
#else
// Without debug information (lld-link keeps no symbol table) the trace names the program and
// an offset.
#define THROWER_TEXT (CONSUMER_DEBUG_INFO ? "thrower" : "consumer.exe+0x")
#endif
#define NOINLINE __declspec(noinline)
#else
// The soname, which names the major version.
#define LIBRARY_FILE(name) "lib" name CONSUMER_DLL_SUFFIX ".so." SPELLED(ORVANE_STACKTRACE_VERSION_MAJOR)
#define SPELLED(number) SPELLED_DIGITS(number)
#define SPELLED_DIGITS(number) #number
// The symbol table names it in every configuration.
#define THROWER_TEXT "thrower"
#define NOINLINE __attribute__((noinline))
#endif

// Kept out of line and out of tail position so that both have frames of their own.
volatile int returned;
NOINLINE void thrower() { throw failure{7}; }
NOINLINE void caller()
{
    thrower();
    returned = returned + 1;
}

} // namespace

int main()
{
    int thrower_at = -1, caller_at = -1;
    static char text[16384];
    try {
        caller();
    } catch (const failure&) {
        const void* const* frames =
            static_cast<const void* const*>(orvane_stacktrace_impl_current_exception_stacktrace());
        for (int i = 0; frames && i < 512 && frames[i]; ++i) {
            const void* function = function_of(frames[i]);
            if (thrower_at < 0 && function == start_of(thrower))
                thrower_at = i;
            if (caller_at < 0 && function == start_of(caller))
                caller_at = i;
        }
        orvane_symbols_format(frames, text, sizeof text);
    }
    const bool traced = thrower_at >= 0 && caller_at == thrower_at + 1 && switch_is_shared_with_c() &&
                        orvane_stacktrace_impl_current_exception_stacktrace() == nullptr &&
                        strstr(text, THROWER_TEXT) != nullptr;
    fputs(text, stdout);

    bool modules = module_from_package(reinterpret_cast<const void*>(&orvane_stacktrace_impl_current_exception_stacktrace),
                                       LIBRARY_FILE("orvane_throwtrace"));
    modules &= module_from_package(reinterpret_cast<const void*>(&orvane_symbols_format), LIBRARY_FILE("orvane_symbols"));
    modules &= library_from_package(LIBRARY_FILE("orvane_frames"));
#ifdef __MINGW32__
    modules &= search_path_names_no_mingw_folder();
    static const char* const runtime[] = {"libstdc++-6.dll", "libgcc_s_seh-1.dll", "libwinpthread-1.dll"};
    for (const char* dll : runtime)
        modules &= library_from_package(dll);
#endif
    const bool ok = traced && modules;
    printf("consumer: %s (thrower at %d, caller at %d%s)\n", ok ? "ok" : "FAILED", thrower_at, caller_at,
           modules ? "" : "; DLLs not as expected");
    return ok ? 0 : 1;
}
