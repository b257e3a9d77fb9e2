// The report itself, shared by both C++ ABIs and both platforms: its lock, its text. What differs
// between the ABIs (how an uncaught exception shows, its type and message) is in
// handlers_msvc.cpp and handlers_gcc.cpp; where the text goes, in report_output_<platform>.cpp.
//
// Everything on the report path runs in a dying process, maybe on several threads at once, maybe
// on a thread that crashed while holding some lock: it allocates nothing (the buffers are set
// aside at install), and takes no lock but the report lock, which notices a thread that comes
// back into a report of its own.
#ifndef ORVANE_CRASH_REPORT_REPORT_H
#define ORVANE_CRASH_REPORT_REPORT_H

#include <stddef.h>

namespace orvane {
namespace crash_report {

// How the exception ends the process: each has its headline.
enum class ending {
    uncaught,        // it escaped every catch block
    terminate,       // std::terminate ran with it in flight
    unwinder_abort,  // the unwinder gave up on it half-way and called abort (MinGW-w64's libgcc)
};

struct facts {
    ending how;
    const char* type;    // readable type name, or null when not known
    const char* what;    // what() of a std::exception, else null
    const void* trace;   // the frames of its throw, or null
};

// One report at a time. False when the calling thread is already inside one (it crashed during
// its own report): it must then skip the report and pass the exception on.
bool begin_report() noexcept;
void end_report() noexcept;

// Writes the report to standard error and to the file, if any. Under the report lock.
void write_report(const facts& facts) noexcept;

// The ABI's part of the install, under the report lock: its buffers (on every call, none made
// twice) and, once, its handlers. False when memory ran out; nothing was installed then.
bool set_aside_abi_buffers() noexcept;
void install_abi_handlers() noexcept;

// Drops a leading "class ", "struct ", "union " or "enum ": both ABIs then name a type alike.
const char* without_type_keyword(const char* name) noexcept;

} // namespace crash_report
} // namespace orvane

#endif
