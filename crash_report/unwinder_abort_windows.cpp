// MinGW-w64: libgcc's unwinder ends some exceptions by abort() instead of std::terminate, so the
// terminate handler never hears of them. The one that plain C++ reaches is a rethrow (throw;) that
// no catch block takes: _Unwind_Resume_or_Rethrow raises it, MinGW's start-up filter lets the
// raise return, and it calls abort. A SIGABRT handler reports those and only those: abort called
// by one of libgcc's unwinder functions while a C++ exception is in flight or being rethrown on
// the calling thread. Then the signal goes on to the handler installed before, as raise would
// have sent it.
//
// Measured under Wine with msvcrt, the C runtime of MinGW-w64's libgcc and of this library: raise
// sets SIGABRT back to SIG_DFL before it calls a handler; when the handler returns, abort ends the
// process by _exit(3), the exit code it has without a handler; raise with SIG_DFL ends it with the
// same 3; abort writes nothing of its own.
#include <orvane/stacktrace/throwtrace.h>

#include <cxxabi.h>
#include <signal.h>
#include <stddef.h>

#include "handlers_gcc.h"
#include "libstdcxx_layout.h"
#include "report.h"

namespace orvane {
namespace crash_report {

namespace {

using signal_handler = void (*)(int);
signal_handler previous_abort_handler = SIG_DFL;

using namespace stacktrace::impl::libstdcxx;

bool rethrow_under_way(const eh_globals& globals) noexcept
{
    const char* header = static_cast<const char*>(globals.caught_exceptions);
    return header && *reinterpret_cast<const int*>(header + handler_count_in_header) < 0;
}

void report_unwinder_abort(abort_caller caller) noexcept
{
    const ending how = caller == abort_caller::rethrow ? ending::uncaught : ending::unwinder_abort;
    // libstdc++ made this thread's record at its throw: reading it allocates nothing.
    const eh_globals& globals = thread_globals();
    if (rethrow_under_way(globals)) {
        // The rethrown exception still heads the handled ones, as in the catch block that
        // rethrew it: its type, message and the trace of its first throw.
        write_handled_exception_report(how);
    } else if (globals.uncaught_exceptions > 0) {
        // A first throw, handled nowhere yet: only its trace is known, the thread's newest throw
        // while that is still under way.
        const facts f = {how, nullptr, nullptr, orvane_stacktrace_impl_uncaught_exception_stacktrace(nullptr)};
        write_report(f);
    }
}

void on_abort(int signal_number);

// What raise would have done with the handler installed before this one.
void pass_on(int signal_number) noexcept
{
    const signal_handler previous = previous_abort_handler;
    if (previous == SIG_IGN) {
        signal(SIGABRT, on_abort);
    } else if (previous == SIG_DFL || previous == SIG_ERR || previous == on_abort) {
        // The default ends the process, with the exit code abort gives it.
        signal(SIGABRT, SIG_DFL);
        raise(signal_number);
    } else {
        // Called as raise calls a handler, with SIGABRT at SIG_DFL; then this one goes back in
        // front of whatever it left there (itself again, or SIG_DFL).
        previous(signal_number);
        const signal_handler left = signal(SIGABRT, on_abort);
        if (left != SIG_ERR)
            previous_abort_handler = left;
    }
}

void on_abort(int signal_number)
{
    // The program's own abort calls, and libstdc++'s after a terminate handler (which has
    // reported the exception already), have other callers: they pass on untouched.
    const abort_caller caller = who_called_abort();
    if (caller != abort_caller::other && begin_report()) {
        report_unwinder_abort(caller);
        end_report();
    }
    pass_on(signal_number);
}

} // namespace

void watch_unwinder_aborts() noexcept
{
    const signal_handler previous = signal(SIGABRT, on_abort);
    if (previous != SIG_ERR)
        previous_abort_handler = previous;
}

} // namespace crash_report
} // namespace orvane
