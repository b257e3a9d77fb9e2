// What the library reads of an exception record and of the C++ runtime on Windows: the only code
// that differs between the two C++ ABIs (throw_record_msvc.cpp, throw_record_gcc.cpp). What it
// reads of the C++ runtime is declared with the other platforms' in thread_exceptions.h.
//
// Everything here but the watch functions runs inside exception dispatch on the raising thread,
// or in a query: it must not throw, allocate or lock, and reads only the record and the thread's
// own runtime state.
#ifndef ORVANE_THROWTRACE_THROW_RECORD_H
#define ORVANE_THROWTRACE_THROW_RECORD_H

#include <stdint.h>
#include <windows.h>

#include "carried_trace.h"
#include "thread_exceptions.h"

namespace orvane {
namespace stacktrace {
namespace impl {

// The exception code of a C++ throw of this ABI.
DWORD cxx_throw_code() noexcept;

// The instruction whose faults resume_after_record_read_fault handles, or null.
const void* record_read_fault_instruction() noexcept;

// True when the record is a C++ throw of this ABI. The record may come from anywhere
// (RaiseException takes any code and parameters): nothing is trusted before this holds, and
// memory it points to is read only where a fault cannot take the process down.
bool is_cxx_throw(const EXCEPTION_RECORD& record) noexcept;

// The thrown object's address: the key of the thread's traces, compared, never dereferenced.
// Null for a plain rethrow (throw;) where the ABI raises one with no object, and where the
// object cannot be read. Only for records that satisfy is_cxx_throw.
uint64_t thrown_object(const EXCEPTION_RECORD& record) noexcept;

// The raise in the throw path's terms: the thrown object, and in the GCC ABI where the object's
// header is one that libstdc++ made, the words that carry its trace. Only for records that
// satisfy is_cxx_throw.
raise_info raise_of(const EXCEPTION_RECORD& record) noexcept;

// True when the fault is one that the reading of a record raised; the context then resumes at
// the point where that read reports failure. Runs inside exception dispatch.
bool resume_after_record_read_fault(EXCEPTION_POINTERS& pointers) noexcept;

// While the library is attached, under the loader lock: keep track of the C++ runtimes that the
// process loads and unloads, and learn what the one of the GCC ABI writes into its headers.
void watch_cxx_runtimes() noexcept;
void unwatch_cxx_runtimes(bool process_exit) noexcept;

} // namespace impl
} // namespace stacktrace
} // namespace orvane

#endif
