// What the throw path knows of one raise of a C++ exception, in the same terms on every platform,
// and the trace that a thrown object carries with it where the C++ ABI lets it.
//
// GCC ABI: an exception is one object for its whole life; std::exception_ptr shares it, and
// std::rethrow_exception raises it again, on any thread, by reference. So the trace record its
// throw filled stays beside the object, named by a word of libstdc++'s header
// (libstdcxx_layout.h), and held until libstdc++ frees the object: its destructor is wrapped so
// that the record's hold goes with it. A later raise of the object, on this thread or another,
// gets that record instead of a walk of its own. The MSVC ABI copies the object into an
// exception_ptr, and its raises carry nothing.
//
// Runs at the raise, on the raising thread: no lock, no allocation, nothing thrown.
#ifndef ORVANE_THROWTRACE_CARRIED_TRACE_H
#define ORVANE_THROWTRACE_CARRIED_TRACE_H

#include <stdint.h>

#include "compiler.h"
#include "record_holds.h"
#include "trace_record.h"

namespace orvane {
namespace stacktrace {
namespace impl {

using object_destructor = void (*)(void*);

// The MSVC ABI: its raises never name a carrier, and it has no drop function to wrap with.
#if defined(_WIN32) && defined(_MSC_VER)
#define ORVANE_OBJECTS_CARRY_TRACES 0
#else
#define ORVANE_OBJECTS_CARRY_TRACES 1
#endif

struct raise_info {
    // The thrown object's address, the key of the thread's slots; 0 for a plain rethrow that
    // raises no object (MSVC ABI) or where the record cannot be read.
    uint64_t object;
    // GCC ABI, where the header is one of libstdc++'s: the header word that names the record
    // the object carries, and the object's destructor field. Null otherwise.
    const void*** carrier;
    object_destructor* destructor;
    // The object is raised for the first time (thrown), not raised again by reference.
    bool first_raise;
    // Linux: the raised header's word that names the record of the slot this raise answers to,
    // so that a query can tell this raise from one the library did not see (thread_exceptions.h).
    const void** mark;
};

// The record that the raised object carries, or null.
ORVANE_ALWAYS_INLINE const void** carried_record(const raise_info& raise) noexcept
{
    if (!raise.carrier)
        return nullptr;
    const void** record = *raise.carrier;
    return record && tail_of(record).magic == ORVANE_TRACE_RECORD_MAGIC ? record : nullptr;
}

// The first raise's record goes with its object: held by the slot and by the object from now
// on, until the object's destructor lets go. The slot holds it alone until here, and no other
// thread can reach the object before its raise goes on: plain stores.
ORVANE_ALWAYS_INLINE void carry_with_object(const raise_info& raise, const void** record) noexcept
{
#if ORVANE_OBJECTS_CARRY_TRACES
    if (!raise.first_raise || !raise.carrier)
        return;
    orvane_trace_record_tail& tail = tail_of(record);
    tail.object_destructor = *raise.destructor;
    tail.holders = 2;
    *raise.destructor = orvane_throwtrace_entry_drop_carried;
    *raise.carrier = record;
#else
    (void)raise;
    (void)record;
#endif
}

} // namespace impl
} // namespace stacktrace
} // namespace orvane

#endif
