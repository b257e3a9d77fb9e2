/* How libstdc++ lays out an exception and its per-thread state, after the Itanium C++ ABI: the
 * same on Linux and with MinGW-w64, read by throw_record_linux.cpp, throw_record_gcc.cpp and the
 * crash report's watch of libgcc's aborts (crash_report/unwinder_abort_windows.cpp).
 *   primary exception:   [reference count, padding][__cxa_exception header ... _Unwind_Exception]
 *                        [thrown object]
 *   dependent exception (std::rethrow_exception):
 *                        [primary object pointer, unused word ... _Unwind_Exception]
 * Per thread, __cxa_get_globals() holds the exceptions being handled (innermost first, each named
 * by its header) and the number thrown and not yet caught.
 *
 * Two words that libstdc++ zeroes when it allocates an exception and never uses after hold this
 * library's part (carried_trace.h): in a primary exception the padding word right before the
 * header, which names the trace record the object carries; in a dependent one its unused word,
 * which on Linux names the slot that its raise took. Plain C up to the C++ part: the release of a
 * carried record (carried_trace_drop.c) finds the padding word too. */
#ifndef ORVANE_THROWTRACE_LIBSTDCXX_LAYOUT_H
#define ORVANE_THROWTRACE_LIBSTDCXX_LAYOUT_H

#include <stddef.h>
#include <stdint.h>
#include <unwind.h>

/* The part of __cxa_exception (and of the dependent exception, which mirrors its layout) that
 * precedes the _Unwind_Exception: ten pointer-sized fields and two ints. */
#define ORVANE_LIBSTDCXX_HEADER_BEFORE_UNWIND 80
/* The primary exception's padding word, counted back from the thrown object. */
#define ORVANE_LIBSTDCXX_CARRIER_BEFORE_OBJECT \
    (sizeof(struct _Unwind_Exception) + ORVANE_LIBSTDCXX_HEADER_BEFORE_UNWIND + 8)

#ifdef __cplusplus
#include <cxxabi.h>

namespace orvane {
namespace stacktrace {
namespace impl {
namespace libstdcxx {

constexpr uint64_t primary_class = 0x474e5543432b2b00;    // "GNUCC++\0"
constexpr uint64_t dependent_class = 0x474e5543432b2b01;  // "GNUCC++\x01"

constexpr size_t header_before_unwind = ORVANE_LIBSTDCXX_HEADER_BEFORE_UNWIND;
// Header fields, counted from the header's start: the primary's exceptionType and
// exceptionDestructor; the dependent's primaryException, then its unused word where the primary
// has its destructor.
constexpr size_t type_in_header = 0;
constexpr size_t destructor_in_header = 8;
// The number of catch blocks that handle the exception, negated while it is rethrown.
constexpr size_t handler_count_in_header = 40;
constexpr size_t primary_in_dependent = 0;
constexpr size_t unused_in_dependent = 8;
// The primary's padding word, counted back from the header's start.
constexpr size_t carrier_before_header = 8;

struct eh_globals {
    void* caught_exceptions;  // the header of the innermost exception being handled
    unsigned int uncaught_exceptions;
};

inline const eh_globals& thread_globals() noexcept
{
    return *reinterpret_cast<const eh_globals*>(abi::__cxa_get_globals());
}

} // namespace libstdcxx
} // namespace impl
} // namespace stacktrace
} // namespace orvane
#endif

#endif
