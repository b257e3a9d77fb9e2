/* orvane_crash_report: one report for a C++ exception that nobody caught.
 *
 * After orvane_crash_report_install(), a C++ exception that escapes every catch block on any
 * thread, or std::terminate() called while one is in flight (a noexcept function that lets one
 * out, a destructor that throws while another exception unwinds), writes one report to standard
 * error, and to a file when one is named:
 *
 *     orvane crash report: uncaught C++ exception on thread 1234
 *       type: config_error
 *       what: port is not a number
 *       thrown at:
 *     #0   app.exe  parse_port  config.cpp:21
 *     ...
 *
 * Then the process ends as it would have without the report: the unhandled-exception filter and
 * the terminate handler that were installed before run after it, and the exit code is theirs.
 *
 * A DLL of its own, not part of orvane_symbols: it installs process-wide handlers and calls into
 * the host's C++ runtime (set_terminate, the runtime's type names), and it needs orvane_throwtrace
 * loaded to know where the exception was thrown; orvane_symbols stays a plain C library on
 * DbgHelp, usable without any capture. The host must use the shared C++ runtime, as for
 * orvane_throwtrace. */
#ifndef ORVANE_STACKTRACE_CRASH_REPORT_H
#define ORVANE_STACKTRACE_CRASH_REPORT_H

#include <orvane/stacktrace/export.h>

#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Turns crash reports on for the process; call it once at start-up, on the main thread.
 *
 * path: null (or "") writes reports to standard error only; otherwise each report is also
 * appended to that file (made when missing), which is opened when a report is written and
 * closed after it: nothing is held open meanwhile, so the file may be moved or read at any time.
 * The path is copied.
 *
 * Returns false when it could not set up (no memory for its buffers); nothing is installed then.
 * A later call changes the path (null stops the file) and installs nothing again; it returns
 * false, keeping the old path, when the new one cannot be copied.
 *
 * On Linux (liborvane_crash_report.so) the thread number is the kernel's thread id (gettid).
 *
 * MSVC ABI: terminate handlers are per thread there. The calling thread and every thread started
 * after the call get the report's; threads that were already running keep theirs (an exception
 * that escapes on them is still reported, a terminate called on them is not). */
ORVANE_API(crash_report) bool orvane_crash_report_install(const char* path);

/* Flags of orvane_crash_report_install_with. */
/* The trace as module+offset lines with each module's identity, no names (the lines of
 * ORVANE_SYMBOLS_MODULE_OFFSETS in symbols.h), for reading later with tools/orvane-symbolize:
 *
 *       thrown at:
 *     #0   app.exe+0x1a2b  {pe 5f3c1a2b 4d000}
 *
 * For a GCC-ABI (MinGW-w64) program on Windows, whose DWARF Microsoft's DbgHelp does not read,
 * and wherever the report must not depend on debug information at hand. The report then calls
 * no symbol reader at all. */
#define ORVANE_CRASH_REPORT_MODULE_OFFSETS 1u

/* orvane_crash_report_install with options: an or-ed set of the flags above (0 is
 * orvane_crash_report_install(path); unknown flags are ignored). A later call of either changes
 * the path and the flags together. */
ORVANE_API(crash_report) bool orvane_crash_report_install_with(const char* path, unsigned flags);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif
