// What the hooks of Linux read of the exception they are handed (throw_record_linux.cpp), in the
// layout of the C++ runtime that made it (cxx_runtime_linux.h). Run at every throw and raise of
// the process: no lock, no allocation, nothing thrown.
#ifndef ORVANE_THROWTRACE_RAISE_LINUX_H
#define ORVANE_THROWTRACE_RAISE_LINUX_H

#include <typeinfo>
#include <unwind.h>

#include "carried_trace.h"
#include "cxx_runtime_linux.h"
#include "thread_exceptions.h"
#include "thread_traces.h"

namespace orvane {
namespace stacktrace {
namespace impl {

enum class raise_kind {
    libstdcxx,  // a C++ exception of libstdc++'s, thrown or thrown again, to record
    libcxxabi,  // the same of libc++abi's
    probe,      // the load check's own throw, of type `probe`
    other,      // another language's exception, or another runtime's than the process's: not
                // the library's business
};
raise_kind cxx_raise_kind(const _Unwind_Exception* exception, const std::type_info* probe) noexcept;

// The runtime that threw the load check's probe, caught by the library's own catch block: its
// exception class and __cxa_get_globals() must agree on it, else unknown. Called inside that
// catch block, with the probe's header.
cxx_runtime runtime_of_probe(const _Unwind_Exception* probe) noexcept;

// The raise in the throw path's terms. Only for the raise_kind of Runtime.
template <typename Runtime>
raise_info raise_of(_Unwind_Exception* exception) noexcept;
// The throw of `object` at the entry of __cxa_throw, before the runtime writes the header:
// `destructor` is the one the throw passes on.
template <typename Runtime>
raise_info throw_of(void* object, object_destructor& destructor) noexcept;

// read_thread_exceptions of the runtime at a raise, and at the entry of __cxa_throw, before the
// throw counts itself.
template <typename Runtime>
void read_exceptions_at_raise(thread_exceptions& exceptions) noexcept;
template <typename Runtime>
void read_exceptions_at_throw(thread_exceptions& exceptions) noexcept;

// Whether `slot`, the newest slot of the thrown object `object`, holds the trace that the object
// carries: the one its throw recorded, never one of an older object at the same address.
bool slot_answers_for_object(const trace_slot& slot, const void* object) noexcept;

} // namespace impl
} // namespace stacktrace
} // namespace orvane

#endif
