/*
 * Puts the process into one benchmark set-up at a time and takes it out again, by loading the
 * library or registering a vectored handler, and times raises of a non-C++ exception. Each enter
 * needs its leave before the next enter, since one static holds the handle of the reference
 * handler. The raise timing has a handler of its own, added and removed separately: an exception
 * passes the handlers at the head first, then reaches this one at the tail, which resumes the
 * raise.
 */
#include "variants_windows.h"

#include <stdio.h>

#include "clock.h"

// Wine's headers do not declare it; this matches the documented declaration (winnt.h).
extern "C" NTSYSAPI WORD NTAPI RtlCaptureStackBackTrace(DWORD FramesToSkip, DWORD FramesToCapture,
                                                        PVOID* BackTrace, PDWORD BackTraceHash);

namespace bench {

namespace {

// The library's walk, without its table: the same skip and count into a static buffer.
constexpr DWORD walk_skip = 5;
constexpr DWORD walk_frames = 511;
void* walk_buffer[walk_frames];

LONG CALLBACK returning_handler(EXCEPTION_POINTERS*)
{
    return EXCEPTION_CONTINUE_SEARCH;
}

LONG CALLBACK walking_handler(EXCEPTION_POINTERS*)
{
    RtlCaptureStackBackTrace(walk_skip, walk_frames, walk_buffer, nullptr);
    return EXCEPTION_CONTINUE_SEARCH;
}

volatile unsigned continued;

LONG CALLBACK continue_handler(EXCEPTION_POINTERS* pointers)
{
    // Other codes go on searching, so a C++ throw still reaches its catch block.
    if (pointers->ExceptionRecord->ExceptionCode != raise_code)
        return EXCEPTION_CONTINUE_SEARCH;
    continued = continued + 1;
    return EXCEPTION_CONTINUE_EXECUTION;
}

PVOID reference_handler;

// GetProcAddress's type says nothing of the function's; void (*)() is the neutral step
// between two function pointer types.
template <typename Function>
Function exported(HMODULE module, const char* name)
{
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// When an export is missing, lib.module stays set, so leave can still free the module.
bool load(const char* path, library& lib)
{
    lib.module = LoadLibraryA(path);
    if (!lib.module) {
        fprintf(stderr, "bench: cannot load %s (error %lu)\n", path, GetLastError());
        return false;
    }
    lib.query = exported<query_function>(lib.module, "orvane_stacktrace_impl_current_exception_stacktrace");
    lib.capture_switch =
        exported<bool* (*)()>(lib.module, "orvane_stacktrace_impl_ref_capture_stacktraces_at_throw");
    if (!lib.query || !lib.capture_switch) {
        fprintf(stderr, "bench: %s lacks the query or the switch\n", path);
        return false;
    }
    return true;
}

} // namespace

bool enter(variant v, const char* path, library& lib)
{
    // Cleared first, so that leave finds a null module after a variant that loads nothing.
    lib = library{};
    switch (v) {
    case switch_off:
    case switch_on:
        if (!load(path, lib))
            return false;
        *lib.capture_switch() = v == switch_on;
        return true;
    case returning_ref:
        reference_handler = AddVectoredExceptionHandler(1, returning_handler);
        return reference_handler != nullptr;
    case walking_ref:
        reference_handler = AddVectoredExceptionHandler(1, walking_handler);
        return reference_handler != nullptr;
    default:
        return true;
    }
}

bool leave(variant v, library& lib)
{
    if (v == returning_ref || v == walking_ref) {
        RemoveVectoredExceptionHandler(reference_handler);
        reference_handler = nullptr;
        return true;
    }
    if (!lib.module)
        return true;
    // The module's own name: whatever path it came from, this finds it while it is mapped.
    char name[MAX_PATH];
    // Read before FreeLibrary, as the handle may be invalid afterwards.
    const DWORD length = GetModuleFileNameA(lib.module, name, MAX_PATH);
    FreeLibrary(lib.module);
    lib = library{};
    if (length && GetModuleHandleA(name)) {
        fprintf(stderr, "bench: %s stays loaded after FreeLibrary: \"not loaded\" would be wrong\n", name);
        return false;
    }
    return true;
}

void* add_continue_handler()
{
    return AddVectoredExceptionHandler(0, continue_handler);
}

void remove_continue_handler(void* handle)
{
    RemoveVectoredExceptionHandler(handle);
}

// A running total that is never reset: take the difference around a run to count its raises.
unsigned continued_raises()
{
    return continued;
}

double time_raises(unsigned count)
{
    const int64_t start = ticks();
    // Flags of 0 make the exception continuable; with EXCEPTION_NONCONTINUABLE, continue_handler
    // could not resume it.
    for (unsigned i = 0; i < count; ++i)
        RaiseException(raise_code, 0, 0, nullptr);
    return us_per_op(start, ticks(), count);
}

} // namespace bench
