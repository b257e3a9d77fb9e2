/* orvane_throwtrace: where was the exception that this catch block handles thrown?
 *
 * While the DLL is loaded, it records the calling thread's stack at every C++ throw (a vectored
 * exception handler at the head of the process's chain; it only observes and never changes how
 * an exception is dispatched) and keeps, per thread, one trace for each exception that is being
 * handled or nested inside one being handled.
 *
 * The host program must use the shared C++ runtime (MSVC: /MD; MinGW: libstdc++ as a DLL):
 * with a static runtime the library cannot see which exception a catch block handles, and every
 * query answers null. The C functions are usable from C as well as C++. */
#ifndef ORVANE_STACKTRACE_THROWTRACE_H
#define ORVANE_STACKTRACE_THROWTRACE_H

#include <orvane/stacktrace/export.h>

#ifndef __cplusplus
#include <stdbool.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The stack trace recorded when the exception being handled on the calling thread was thrown:
 * an array of return addresses (const void*), innermost frame first, ended by a null entry, at
 * most 511 addresses. Null when no exception is being handled, when it was thrown with capture
 * switched off or was not a C++ throw, or when no memory could be had for its trace.
 *
 * Two rules hold:
 * - the answer is the trace recorded at the throw of the exception being handled, or null:
 *   never the trace of another exception (one thrown earlier with its object at the same
 *   address, one thrown with capture off, one nested inside it);
 * - an exception still being handled, or still unwinding, keeps its trace through every throw
 *   and catch made meanwhile, recorded or not: in its catch block, in a catch block nested
 *   inside that one, in a destructor that throws and catches while it unwinds.
 * In the GCC ABI an exception carries the trace of its throw into every std::exception_ptr that
 * holds it: thrown again with std::rethrow_exception (future::get, std::rethrow_if_nested),
 * later or on another thread, its catch block gets that first throw's frames. One never thrown
 * (std::make_exception_ptr) gets the trace of its rethrow. In the MSVC ABI the C++ runtime copies
 * the exception into the exception_ptr, and a rethrow gets its own trace.
 *
 * The memory stays the library's: read it, never write or free it. It stays valid, on this
 * thread, until a later C++ throw on the same thread that is not nested inside this
 * exception's catch block (that throw may reuse it in place or free it), until the thread
 * ends, or until the DLL is unloaded. Nested throws and catches inside the catch block leave
 * it intact. Never hand it to another thread. */
ORVANE_API(throwtrace) const void* orvane_stacktrace_impl_current_exception_stacktrace(void);

/* For code that reports an exception nobody caught (an unhandled-exception filter, a terminate
 * handler): the trace recorded at that exception's throw on the calling thread, or null.
 *
 * exception_record: an EXCEPTION_RECORD* as an unhandled-exception filter receives it. The
 * answer is the trace of the newest throw of that record's thrown object; for a plain rethrow
 * (throw;) that of the exception it rethrows, the one being handled. Null when the record is not
 * a C++ throw of this library's C++ ABI, or when nothing was recorded for its object (it was
 * thrown with capture off, or no memory could be had): the right trace or none.
 * On Linux the argument is the thrown object's address instead (what std::exception_ptr holds):
 * the trace that object carries, when the calling thread's newest slot of it holds that trace.
 * Null exception_record: for a terminate handler that has no record at hand, the trace of the
 * calling thread's newest throw while that throw is still under way on the thread's stack: being
 * dispatched, or unwound (terminate called from a destructor or a noexcept function's cleanup).
 * Null when that throw has no trace, when it is over (caught and its catch block left, or
 * rethrown by unwinding code that resumed it elsewhere, as the GCC ABI's landing pads do), or
 * when the stack is deeper than a trace holds: a throw made and caught meanwhile, say in a
 * destructor, is never taken for the one in flight.
 *
 * The same memory rules as orvane_stacktrace_impl_current_exception_stacktrace. It never waits
 * for the loader, so it may be called from a thread that holds the loader lock. */
ORVANE_API(throwtrace) const void* orvane_stacktrace_impl_uncaught_exception_stacktrace(const void* exception_record);

/* The calling thread's capture switch, never null: write false to stop recording throws on
 * this thread, true to resume; every thread starts with it on. Traces already recorded are
 * kept either way. The address is the same for every call on one thread and stays valid
 * while the thread runs and the DLL stays loaded; use it on this thread only. */
ORVANE_API(throwtrace) bool* orvane_stacktrace_impl_ref_capture_stacktraces_at_throw(void);

#ifdef __cplusplus
} /* extern "C" */

namespace orvane {
namespace stacktrace {
namespace impl {

// Does nothing; may be called at any time on any thread. Kept for binary compatibility.
ORVANE_API(throwtrace) void assert_no_pending_traces() noexcept;

} // namespace impl
} // namespace stacktrace
} // namespace orvane
#endif

#endif
