// The callers of terminate on MinGW-w64: libstdc++'s throws and rethrows, and libgcc's SEH frame
// handler of C++ frames; and those of abort: libgcc's unwinder functions that give an exception up
// by abort. Told apart by the function that holds each return address on the stack.
#include <windows.h>

#include "handlers_gcc.h"

extern "C" __declspec(dllimport) USHORT WINAPI RtlCaptureStackBackTrace(ULONG skip, ULONG count, void** frames,
                                                                       ULONG* hash);

namespace orvane {
namespace crash_report {

namespace {

// Found at install: libstdc++'s throws and rethrows, and libgcc's frame handler of C++ frames.
const void* uncaught_callers[3];
const void* in_flight_caller;

// Found at install: libgcc's functions that call abort for an exception, the first for a rethrow.
const void* rethrow_ender;
const void* unwinder_enders[4];
DWORD64 this_library;

DWORD64 image_of(const void* return_address) noexcept
{
    DWORD64 image = 0;
    RtlLookupFunctionEntry(DWORD64(return_address) - 1, &image, nullptr);
    return image;
}

// The first byte of the function that holds a return address, through chained unwind entries.
const void* function_of(const void* return_address) noexcept
{
    DWORD64 image = 0;
    const RUNTIME_FUNCTION* entry = RtlLookupFunctionEntry(DWORD64(return_address) - 1, &image, nullptr);
    for (int depth = 0; entry && depth < 8; ++depth) {
        const BYTE* unwind = reinterpret_cast<const BYTE*>(image + entry->UnwindData);
        constexpr BYTE chain_info = 4;
        if (!((unwind[0] >> 3) & chain_info))
            return reinterpret_cast<const void*>(image + entry->BeginAddress);
        const BYTE codes = unwind[2];
        entry = reinterpret_cast<const RUNTIME_FUNCTION*>(unwind + 4 + 2 * ((codes + 1) & ~1));
    }
    return nullptr;
}

const void* export_of(HMODULE module, const char* name) noexcept
{
    const void* address = reinterpret_cast<const void*>(GetProcAddress(module, name));
    return address ? function_of(static_cast<const char*>(address) + 1) : nullptr;
}

} // namespace

void find_runtime_callers() noexcept
{
    // By name: the address of one of its functions would be this DLL's import stub.
    if (HMODULE cxx_runtime = GetModuleHandleA("libstdc++-6.dll")) {
        uncaught_callers[0] = export_of(cxx_runtime, "__cxa_throw");
        uncaught_callers[1] = export_of(cxx_runtime, "__cxa_rethrow");
        uncaught_callers[2] = export_of(cxx_runtime, "_ZSt17rethrow_exceptionNSt15__exception_ptr13exception_ptrE");
    }
    if (HMODULE unwinder = GetModuleHandleA("libgcc_s_seh-1.dll")) {
        in_flight_caller = export_of(unwinder, "_GCC_specific_handler");
        rethrow_ender = export_of(unwinder, "_Unwind_Resume_or_Rethrow");
        // The search and the unwinding of an exception, and the register access its frame
        // handler gives the personality routine: each calls abort when it cannot go on.
        unwinder_enders[0] = in_flight_caller;
        unwinder_enders[1] = export_of(unwinder, "_Unwind_Resume");
        unwinder_enders[2] = export_of(unwinder, "_Unwind_GetGR");
        unwinder_enders[3] = export_of(unwinder, "_Unwind_SetGR");
    }
    HMODULE self = nullptr;
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<const char*>(&find_runtime_callers), &self))
        this_library = DWORD64(self);
}

bool escaped_every_catch() noexcept
{
    void* frames[128];
    const USHORT count = RtlCaptureStackBackTrace(0, 128, frames, nullptr);
    for (USHORT i = 0; i < count; ++i) {
        const void* function = function_of(frames[i]);
        if (!function)
            continue;
        if (function == in_flight_caller)
            return false;
        for (const void* caller : uncaught_callers)
            if (caller && function == caller)
                return true;
    }
    return false;
}

abort_caller who_called_abort() noexcept
{
    void* frames[32];
    const USHORT count = RtlCaptureStackBackTrace(0, 32, frames, nullptr);
    // This library's frames (the signal handler), then those of the C runtime that raised the
    // signal (raise and abort, in whichever runtime the process has), then abort's caller.
    USHORT i = 0;
    while (i < count && image_of(frames[i]) == this_library)
        ++i;
    const DWORD64 c_runtime = i < count ? image_of(frames[i]) : 0;
    while (i < count && image_of(frames[i]) == c_runtime)
        ++i;
    const void* caller = i < count && c_runtime ? function_of(frames[i]) : nullptr;
    if (!caller)
        return abort_caller::other;
    if (caller == rethrow_ender)
        return abort_caller::rethrow;
    for (const void* ender : unwinder_enders)
        if (caller == ender)
            return abort_caller::unwinder;
    return abort_caller::other;
}

} // namespace crash_report
} // namespace orvane
