// The callers of terminate on MinGW-w64: libstdc++'s throws and rethrows, and libgcc's SEH frame
// handler of C++ frames, told apart by the function that holds each return address on the stack.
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

void find_terminate_callers() noexcept
{
    // By name: the address of one of its functions would be this DLL's import stub.
    if (HMODULE cxx_runtime = GetModuleHandleA("libstdc++-6.dll")) {
        uncaught_callers[0] = export_of(cxx_runtime, "__cxa_throw");
        uncaught_callers[1] = export_of(cxx_runtime, "__cxa_rethrow");
        uncaught_callers[2] = export_of(cxx_runtime, "_ZSt17rethrow_exceptionNSt15__exception_ptr13exception_ptrE");
    }
    if (HMODULE unwinder = GetModuleHandleA("libgcc_s_seh-1.dll"))
        in_flight_caller = export_of(unwinder, "_GCC_specific_handler");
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

} // namespace crash_report
} // namespace orvane
