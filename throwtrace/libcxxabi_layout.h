/* How libc++abi, the C++ runtime of programs built with clang++ -stdlib=libc++, lays out an
 * exception on 64-bit Linux, after the Itanium C++ ABI (read by throw_record_linux.cpp and
 * carried_trace_drop.c). Its header holds the same 80 bytes before the _Unwind_Exception as
 * libstdc++'s (libstdcxx_layout.h), in the same order, with two words before them:
 *   primary exception:   [reserved word, reference count][80-byte header][_Unwind_Exception]
 *                        [thrown object]
 *   dependent exception (std::rethrow_exception):
 *                        [reserved word, primary object pointer][80-byte header][_Unwind_Exception]
 * __cxa_get_globals() holds what libstdc++'s does, but names an exception being handled by the
 * start of its struct, its reserved word, 16 bytes before the 80-byte header.
 *
 * The reserved word is zeroed with the rest of the struct when libc++abi allocates an exception
 * (primary or dependent) and never used after: it is this library's part (carried_trace.h), as
 * libstdc++'s padding word and unused word are. In a primary exception it names the trace record
 * the object carries; in a dependent one the record of the slot that its raise took. */
#ifndef ORVANE_THROWTRACE_LIBCXXABI_LAYOUT_H
#define ORVANE_THROWTRACE_LIBCXXABI_LAYOUT_H

#include <stddef.h>
#include <stdint.h>
#include <unwind.h>

#define ORVANE_LIBCXXABI_PRIMARY_CLASS 0x434c4e47432b2b00ull /* "CLNGC++\0" */
/* The primary exception's reserved word, counted back from the thrown object. */
#define ORVANE_LIBCXXABI_CARRIER_BEFORE_OBJECT (sizeof(struct _Unwind_Exception) + 80 + 16)

#ifdef __cplusplus
namespace orvane {
namespace stacktrace {
namespace impl {
namespace libcxxabi {

constexpr uint64_t primary_class = ORVANE_LIBCXXABI_PRIMARY_CLASS;
constexpr uint64_t dependent_class = 0x434c4e47432b2b01;  // "CLNGC++\x01"

// Counted from the start of the 80-byte header, which both runtimes share.
constexpr ptrdiff_t carrier_in_header = -16;     // the primary's reserved word
constexpr ptrdiff_t primary_in_dependent = -8;   // the dependent's primary object pointer
constexpr ptrdiff_t unused_in_dependent = -16;   // the dependent's reserved word
// From the pointer that __cxa_get_globals() holds to the 80-byte header.
constexpr size_t header_after_caught = 16;

} // namespace libcxxabi
} // namespace impl
} // namespace stacktrace
} // namespace orvane
#endif

#endif
