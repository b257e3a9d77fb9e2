// What the library reads of an exception record and of the C++ runtime: the only code that
// differs between the two C++ ABIs (throw_record_msvc.cpp, throw_record_gcc.cpp).
//
// Everything here but the watch functions runs inside exception dispatch on the raising thread,
// or in a query: it must not throw, allocate or lock, and reads only the record and the thread's
// own runtime state.
#ifndef ORVANE_THROWTRACE_THROW_RECORD_H
#define ORVANE_THROWTRACE_THROW_RECORD_H

#include <stdint.h>
#include <windows.h>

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

// The C++ runtimes of the process that can hold an exception being handled: the host's and a
// debug build's may both be loaded, each with a catch block of its own on the same thread.
constexpr unsigned max_cxx_runtimes = 2;

// The objects of the exceptions that the calling thread is handling now (inside catch blocks),
// one per C++ runtime that handles one, in the same terms as thrown_object; returns how many.
unsigned handled_objects(uint64_t (&objects)[max_cxx_runtimes]) noexcept;

// What the handler asks of the C++ runtime at a throw, in one go.
struct thread_exceptions {
    uint64_t handled[max_cxx_runtimes];  // as handled_objects gives them
    unsigned handled_count;
    // Another exception is still in flight on this thread, thrown and not yet caught: a
    // destructor that runs while it unwinds is throwing now.
    bool other_in_flight;
};
void read_thread_exceptions(thread_exceptions& exceptions) noexcept;

// True when the fault is one that the reading of a record raised; the context then resumes at
// the point where that read reports failure. Runs inside exception dispatch.
bool resume_after_record_read_fault(EXCEPTION_POINTERS& pointers) noexcept;

// Called by the queries, outside exception dispatch: takes into use a C++ runtime that the
// process has loaded since the last call. May wait for the loader to finish a load.
void adopt_loaded_cxx_runtimes() noexcept;

// While the library is attached, under the loader lock: keep track of the C++ runtimes that the
// process loads and unloads.
void watch_cxx_runtimes() noexcept;
void unwatch_cxx_runtimes(bool process_exit) noexcept;

} // namespace impl
} // namespace stacktrace
} // namespace orvane

#endif
