// The platform's part of the GCC-ABI handler (handlers_gcc_windows.cpp, handlers_gcc_linux.cpp):
// which of the C++ runtime's functions called terminate.
#ifndef ORVANE_CRASH_REPORT_HANDLERS_GCC_H
#define ORVANE_CRASH_REPORT_HANDLERS_GCC_H

namespace orvane {
namespace crash_report {

// At install: finds libstdc++'s throw and rethrow functions and the unwinder's handler of C++
// frames, the callers of terminate that tell how the exception got there.
void find_terminate_callers() noexcept;

// Inside terminate: true when a throw or rethrow is nearer on this stack than the frame handler,
// that is the throw came back with no catch block found; false when the frame handler called
// terminate (a noexcept function or a destructor let the exception out) or neither is there.
bool escaped_every_catch() noexcept;

} // namespace crash_report
} // namespace orvane

#endif
