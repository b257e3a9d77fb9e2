// GCC ABI: every way an exception ends the program goes through std::terminate, with the
// exception already handled (libstdc++ begins a catch of it first), so the terminate handler
// finds its type, its object and its trace the way a catch block does. What differs is the caller
// of terminate: __cxa_throw or a rethrow function when no catch block took the exception (the
// system's unhandled-exception handler lets the throw return), __cxa_call_terminate when it left
// a noexcept function or a destructor that ran during unwinding.
#include <orvane/stacktrace/throwtrace.h>

#include <cxxabi.h>
#include <exception>
#include <stdlib.h>
#include <typeinfo>
#include <windows.h>

#include "report.h"

extern "C" __declspec(dllimport) USHORT WINAPI RtlCaptureStackBackTrace(ULONG skip, ULONG count, void** frames,
                                                                       ULONG* hash);

namespace orvane {
namespace crash_report {

namespace {

// __cxa_demangle's output: malloc'ed at install, grown by the demangler only for a longer name.
char* type_name;
size_t type_name_size = 1024;
std::terminate_handler previous_terminate;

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

// True when a throw is nearer on this stack than the frame handler: the exception escaped every
// catch block.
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

const char* what_of_current() noexcept
{
    // Rethrown and caught here, as a catch (const std::exception&) in the program would. The
    // rethrow keeps the exception's trace (orvane_throwtrace takes no slot for it).
    try {
        throw;
    } catch (const std::exception& e) {
        try {
            return e.what();
        } catch (...) {
            return nullptr;
        }
    } catch (...) {
        return nullptr;
    }
}

void report_terminate()
{
    // No exception: terminate called for another reason, not this report's business.
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (type && begin_report()) {
        facts f = {escaped_every_catch(), type->name(), nullptr,
                   orvane_stacktrace_impl_current_exception_stacktrace()};
        int status = -1;
        char* name = type_name ? abi::__cxa_demangle(type->name(), type_name, &type_name_size, &status) : nullptr;
        if (name) {
            type_name = name;
            f.type = without_type_keyword(name);
        }
        f.what = what_of_current();
        write_report(f);
        end_report();
    }
    if (previous_terminate)
        previous_terminate();
    abort();
}

const void* export_of(HMODULE module, const char* name) noexcept
{
    const void* address = reinterpret_cast<const void*>(GetProcAddress(module, name));
    return address ? function_of(static_cast<const char*>(address) + 1) : nullptr;
}

} // namespace

bool set_aside_abi_buffers() noexcept
{
    if (!type_name)
        type_name = static_cast<char*>(malloc(type_name_size));
    return type_name != nullptr;
}

void install_abi_handlers() noexcept
{
    // By name: the address of one of its functions would be this DLL's import stub.
    if (HMODULE cxx_runtime = GetModuleHandleA("libstdc++-6.dll")) {
        uncaught_callers[0] = export_of(cxx_runtime, "__cxa_throw");
        uncaught_callers[1] = export_of(cxx_runtime, "__cxa_rethrow");
        uncaught_callers[2] = export_of(cxx_runtime, "_ZSt17rethrow_exceptionNSt15__exception_ptr13exception_ptrE");
    }
    if (HMODULE unwinder = GetModuleHandleA("libgcc_s_seh-1.dll"))
        in_flight_caller = export_of(unwinder, "_GCC_specific_handler");
    previous_terminate = std::set_terminate(report_terminate);
}

} // namespace crash_report
} // namespace orvane
