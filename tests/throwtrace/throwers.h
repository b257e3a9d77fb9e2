// The exceptions, throwing functions and query shorthands that the behaviour tests share.
// The throwers keep frames of their own, so a trace shows which one threw (and from where).
#ifndef ORVANE_TESTS_THROWERS_H
#define ORVANE_TESTS_THROWERS_H

#include <orvane/stacktrace/throwtrace.h>

#ifndef _MSC_VER
#include <exception>
#endif

#include "noinline.h"

struct error_a { int code; };
struct error_b { int code; };

inline const void* query() { return orvane_stacktrace_impl_current_exception_stacktrace(); }
inline bool* capture_switch() { return orvane_stacktrace_impl_ref_capture_stacktraces_at_throw(); }

inline TEST_FRAME void throw_a() { throw error_a{1}; }
inline TEST_FRAME void call_a() { throw_a(); }
inline TEST_FRAME void throw_b() { throw error_b{2}; }
inline TEST_FRAME void call_b() { throw_b(); }

#ifndef _MSC_VER
// An error_a thrown by call_a, caught, and kept in an exception_ptr (GCC ABI).
inline std::exception_ptr stored_a()
{
    try {
        call_a();
    } catch (const error_a&) {
        return std::current_exception();
    }
    return nullptr;
}
#endif

#endif
