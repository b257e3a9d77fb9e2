// GCC ABI, on Windows (MinGW-w64) and on Linux: an exception that ends the program goes through
// std::terminate, with the exception already handled (libstdc++ begins a catch of it first), so
// the terminate handler finds its type, its object and its trace the way a catch block does. What
// differs is the caller of terminate: __cxa_throw or a rethrow function when no catch block took
// the exception and the throw returned (on Linux the search reached the stack's end, on Windows
// the system's unhandled-exception handler let it return), the frame handler of C++ frames when
// the exception left a noexcept function or a destructor that ran during unwinding. Finding those
// callers on the stack is the platform's part (handlers_gcc_windows.cpp, handlers_gcc_linux.cpp).
// One way out skips terminate: on MinGW-w64 libgcc ends a rethrow that no catch block takes by
// abort(), with the exception still at the head of the handled ones; a SIGABRT handler reports it
// from there the same way (unwinder_abort_windows.cpp).
#include <orvane/stacktrace/throwtrace.h>

#include <cxxabi.h>
#include <exception>
#include <stdlib.h>
#include <typeinfo>

#include "handlers_gcc.h"
#include "report.h"

namespace orvane {
namespace crash_report {

namespace {

// __cxa_demangle's output: malloc'ed at install, grown by the demangler only for a longer name.
char* type_name;
size_t type_name_size = 1024;
std::terminate_handler previous_terminate;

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
    if (abi::__cxa_current_exception_type() && begin_report()) {
        write_handled_exception_report(escaped_every_catch() ? ending::uncaught : ending::terminate);
        end_report();
    }
    if (previous_terminate)
        previous_terminate();
    abort();
}

} // namespace

void write_handled_exception_report(ending how) noexcept
{
    const std::type_info* type = abi::__cxa_current_exception_type();
    if (!type)
        return;
    facts f = {how, type->name(), nullptr, orvane_stacktrace_impl_current_exception_stacktrace()};
    int status = -1;
    char* name = type_name ? abi::__cxa_demangle(type->name(), type_name, &type_name_size, &status) : nullptr;
    if (name) {
        type_name = name;
        f.type = without_type_keyword(name);
    }
    f.what = what_of_current();
    write_report(f);
}

bool set_aside_abi_buffers() noexcept
{
    if (!type_name)
        type_name = static_cast<char*>(malloc(type_name_size));
    return type_name != nullptr;
}

void install_abi_handlers() noexcept
{
    find_runtime_callers();
    previous_terminate = std::set_terminate(report_terminate);
    watch_unwinder_aborts();
}

} // namespace crash_report
} // namespace orvane
