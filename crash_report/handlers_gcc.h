// The GCC-ABI handler's parts: the report of the exception being handled (handlers_gcc.cpp), and
// the platform's (handlers_gcc_windows.cpp, handlers_gcc_linux.cpp, unwinder_abort_windows.cpp):
// which of the C++ runtime's functions called terminate or abort.
#ifndef ORVANE_CRASH_REPORT_HANDLERS_GCC_H
#define ORVANE_CRASH_REPORT_HANDLERS_GCC_H

#include "report.h"

namespace orvane {
namespace crash_report {

// Under the report lock: the report of the exception that a catch block on this thread would see
// (the one being handled, or being rethrown), with the headline of `how`; none when there is none.
void write_handled_exception_report(ending how) noexcept;

// At install: finds libstdc++'s throw and rethrow functions and the unwinder's handler of C++
// frames, the callers of terminate that tell how the exception got there; on MinGW-w64 also
// libgcc's functions that call abort for an exception.
void find_runtime_callers() noexcept;

// Inside terminate: true when a throw or rethrow is nearer on this stack than the frame handler,
// that is the throw came back with no catch block found; false when the frame handler called
// terminate (a noexcept function or a destructor let the exception out) or neither is there.
bool escaped_every_catch() noexcept;

// At install: the platform's watch for the exceptions that the unwinder ends by abort() rather
// than terminate. MinGW-w64 only; on Linux every one reaches terminate.
void watch_unwinder_aborts() noexcept;

#ifdef _WIN32
// Inside abort, on the thread that called it: the caller, when it is one of libgcc's unwinder
// functions that end an exception by abort.
enum class abort_caller {
    other,
    rethrow,   // _Unwind_Resume_or_Rethrow: a rethrow that no catch block takes
    unwinder,  // the frame handler or the resume of an unwinding: it failed half-way
};
abort_caller who_called_abort() noexcept;
#endif

} // namespace crash_report
} // namespace orvane

#endif
