// What the library reads of an exception record and of the C++ runtime: the only code that
// differs between the two C++ ABIs (throw_record_msvc.cpp, throw_record_gcc.cpp).
//
// Everything here runs inside exception dispatch on the raising thread: it must not throw,
// allocate or lock, and reads only the record and the thread's own runtime state.
#ifndef ORVANE_THROWTRACE_THROW_RECORD_H
#define ORVANE_THROWTRACE_THROW_RECORD_H

#include <stdint.h>
#include <windows.h>

namespace orvane {
namespace stacktrace {
namespace impl {

// True when the record is a C++ throw of this ABI. The record may come from anywhere
// (RaiseException takes any code and parameters): nothing is trusted before this holds.
bool is_cxx_throw(const EXCEPTION_RECORD& record) noexcept;

// The thrown object's address: the key of the thread's traces, compared, never dereferenced.
// Null for a plain rethrow (throw;) where the ABI raises one with no object. Only for records
// that satisfy is_cxx_throw.
uint64_t thrown_object(const EXCEPTION_RECORD& record) noexcept;

// The object of the exception that the calling thread is handling now (inside a catch block),
// in the same terms as thrown_object. False when it handles none.
bool handled_object(uint64_t& object) noexcept;

} // namespace impl
} // namespace stacktrace
} // namespace orvane

#endif
