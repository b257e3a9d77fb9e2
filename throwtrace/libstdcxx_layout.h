// How libstdc++ lays out an exception and its per-thread state, after the Itanium C++ ABI: the
// same on Linux and with MinGW-w64, read by throw_record_linux.cpp and throw_record_gcc.cpp.
//   primary exception:   [__cxa_exception header ... _Unwind_Exception][thrown object]
//   dependent exception (std::rethrow_exception):
//                        [primary object pointer ... _Unwind_Exception]
// Per thread, __cxa_get_globals() holds the exceptions being handled (innermost first, each named
// by its header) and the number thrown and not yet caught.
#ifndef ORVANE_THROWTRACE_LIBSTDCXX_LAYOUT_H
#define ORVANE_THROWTRACE_LIBSTDCXX_LAYOUT_H

#include <cxxabi.h>
#include <stddef.h>
#include <stdint.h>

namespace orvane {
namespace stacktrace {
namespace impl {
namespace libstdcxx {

constexpr uint64_t primary_class = 0x474e5543432b2b00;    // "GNUCC++\0"
constexpr uint64_t dependent_class = 0x474e5543432b2b01;  // "GNUCC++\x01"

// The part of __cxa_exception (and of the dependent exception, which mirrors its layout) that
// precedes the _Unwind_Exception: ten pointer-sized fields and two ints.
constexpr size_t header_before_unwind = 80;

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
