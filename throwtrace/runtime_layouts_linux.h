// The two C++ runtimes of Linux (cxx_runtime_linux.h) described in the same terms, for
// throw_record_linux.cpp: the layout of each one's exceptions (libstdcxx_layout.h,
// libcxxabi_layout.h) and its per-thread globals. Read at every throw and raise: no lock, no
// allocation, nothing thrown.
#ifndef ORVANE_THROWTRACE_RUNTIME_LAYOUTS_LINUX_H
#define ORVANE_THROWTRACE_RUNTIME_LAYOUTS_LINUX_H

#include <cxxabi.h>
#include <stddef.h>
#include <stdint.h>

#include "cxx_runtime_linux.h"
#include "libcxxabi_layout.h"
#include "libstdcxx_layout.h"

namespace orvane {
namespace stacktrace {
namespace impl {

// The two runtimes in the same terms. They share the 80-byte header before the _Unwind_Exception,
// whose start is the `header` these offsets count from, and differ in the words before it and in
// where __cxa_get_globals() points.
struct libstdcxx_exceptions {
    static constexpr uint64_t primary_class = libstdcxx::primary_class;
    static constexpr uint64_t dependent_class = libstdcxx::dependent_class;
    static constexpr ptrdiff_t carrier_in_header = -ptrdiff_t(libstdcxx::carrier_before_header);
    static constexpr ptrdiff_t primary_in_dependent = libstdcxx::primary_in_dependent;
    static constexpr ptrdiff_t mark_in_dependent = libstdcxx::unused_in_dependent;
    static constexpr size_t header_after_caught = 0;
    static constexpr bool globals_made_at_first_use = false;  // thread-local storage
};

struct libcxxabi_exceptions {
    static constexpr uint64_t primary_class = libcxxabi::primary_class;
    static constexpr uint64_t dependent_class = libcxxabi::dependent_class;
    static constexpr ptrdiff_t carrier_in_header = libcxxabi::carrier_in_header;
    static constexpr ptrdiff_t primary_in_dependent = libcxxabi::primary_in_dependent;
    static constexpr ptrdiff_t mark_in_dependent = libcxxabi::unused_in_dependent;
    static constexpr size_t header_after_caught = libcxxabi::header_after_caught;
    static constexpr bool globals_made_at_first_use = true;
};

// Shared by both.
constexpr size_t header_before_unwind = libstdcxx::header_before_unwind;
constexpr size_t type_in_header = libstdcxx::type_in_header;
constexpr size_t destructor_in_header = libstdcxx::destructor_in_header;

// What both runtimes' __cxa_get_globals() hold; the library's call binds to the process's
// runtime (checked at load: runtime_of_probe).
struct eh_globals {
    void* caught_exceptions;  // the innermost exception being handled, in the runtime's terms
    unsigned int uncaught_exceptions;
};

inline const eh_globals& thread_globals() noexcept
{
    return *reinterpret_cast<const eh_globals*>(abi::__cxa_get_globals());
}

// libc++abi makes a thread's globals at its first use, with calloc, and aborts when that fails:
// a query on a thread that never threw must not be that use. Its fast form makes nothing, and a
// thread without globals has no exceptions.
constexpr eh_globals no_exceptions = {nullptr, 0};

template <typename Runtime>
inline const eh_globals& runtime_globals() noexcept
{
    if (!Runtime::globals_made_at_first_use)
        return thread_globals();
    const void* globals = abi::__cxa_get_globals_fast();
    return globals ? *static_cast<const eh_globals*>(globals) : no_exceptions;
}

} // namespace impl
} // namespace stacktrace
} // namespace orvane

#endif
