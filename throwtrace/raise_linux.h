// What the hooks of Linux read of the exception they are handed (throw_record_linux.cpp). Run at
// every throw and raise of the process: no lock, no allocation, nothing thrown.
#ifndef ORVANE_THROWTRACE_RAISE_LINUX_H
#define ORVANE_THROWTRACE_RAISE_LINUX_H

#include <typeinfo>
#include <unwind.h>

#include "carried_trace.h"
#include "thread_exceptions.h"
#include "thread_traces.h"

namespace orvane {
namespace stacktrace {
namespace impl {

enum class raise_kind {
    cxx,    // a C++ exception of libstdc++'s layout, thrown or thrown again
    probe,  // the load check's own throw, of type `probe`
    other,  // another language's exception: not the library's business
};
raise_kind cxx_raise_kind(const _Unwind_Exception* exception, const std::type_info* probe) noexcept;

// The raise in the throw path's terms. Only for raise_kind::cxx.
raise_info raise_of(_Unwind_Exception* exception) noexcept;
// The throw of `object` at the entry of __cxa_throw, before libstdc++ writes the header:
// `destructor` is the one the throw passes on.
raise_info throw_of(void* object, object_destructor& destructor) noexcept;

// read_thread_exceptions at the entry of __cxa_throw, before the throw counts itself.
void read_thread_exceptions_at_throw(thread_exceptions& exceptions) noexcept;

// Whether `slot`, the newest slot of the thrown object `object`, holds the trace that the object
// carries: the one its throw recorded, never one of an older object at the same address.
bool slot_answers_for_object(const trace_slot& slot, const void* object) noexcept;

} // namespace impl
} // namespace stacktrace
} // namespace orvane

#endif
