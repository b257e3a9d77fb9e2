// What the throw path asks of the C++ runtime about the calling thread's exceptions, in the same
// terms on every platform: the objects being handled and whether another exception is in
// flight. Each platform's throw record file answers it (throw_record_msvc.cpp,
// throw_record_gcc.cpp, throw_record_linux.cpp).
//
// Everything here runs at a throw on the throwing thread, or in a query: it must not throw,
// allocate or lock, and reads only the thread's own runtime state.
#ifndef ORVANE_THROWTRACE_THREAD_EXCEPTIONS_H
#define ORVANE_THROWTRACE_THREAD_EXCEPTIONS_H

#include <stdint.h>

#include "thread_traces.h"

namespace orvane {
namespace stacktrace {
namespace impl {

// The C++ runtimes of the process that can hold an exception being handled: on Windows the
// host's and a debug build's may both be loaded, each with a catch block of its own on the same
// thread.
constexpr unsigned max_cxx_runtimes = 2;

// The objects of the exceptions that the calling thread is handling now (inside catch blocks),
// one per C++ runtime that handles one, in the same terms as the thrown object's key; returns
// how many.
unsigned handled_objects(uint64_t (&objects)[max_cxx_runtimes]) noexcept;

// What the throw path asks of the C++ runtime at a throw, in one go.
struct thread_exceptions {
    uint64_t handled[max_cxx_runtimes];  // as handled_objects gives them
    unsigned handled_count;
    // Another exception is still in flight on this thread, thrown and not yet caught: a
    // destructor that runs while it unwinds is throwing now.
    bool other_in_flight;
    // Linux: the mark of the innermost exception being handled (find_answering_slot), which
    // a rethrow of it by reference passes on to the header it raises. Null elsewhere.
    const void* handled_mark;
};
void read_thread_exceptions(thread_exceptions& exceptions) noexcept;

// The slot that answers for the exception the calling thread is handling: the newest slot of its
// object, taken by the raise that the thread is handling rather than left by an older exception
// whose object had the same address; count when there is none. On Windows every raise reaches
// the handler and takes a slot: the newest slot of the object (find_current_slot). On Linux a
// raise can come past the hooks (raise_hook_linux.cpp); each raise they see marks the raised
// header with its slot's record, and the slot answers only for that raise.
uint32_t find_answering_slot(const thread_traces& traces) noexcept;

// Called by the queries, outside exception dispatch: takes into use a C++ runtime that the
// process has loaded since the last call. May wait for the loader to finish a load.
void adopt_loaded_cxx_runtimes() noexcept;

} // namespace impl
} // namespace stacktrace
} // namespace orvane

#endif
