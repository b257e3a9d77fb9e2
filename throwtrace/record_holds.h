// Taking, holding and letting go of trace records (trace_record.h) on the throw path. A record
// has more than one holder only in the GCC ABI, where thrown objects carry their traces; in the
// MSVC ABI its slot is always its one holder, and these cost a plain load.
#ifndef ORVANE_THROWTRACE_RECORD_HOLDS_H
#define ORVANE_THROWTRACE_RECORD_HOLDS_H

#include <stddef.h>
#include <stdint.h>

#include "compiler.h"
#include "frame_buffer.h"
#include "table_memory.h"
#include "trace_record.h"

namespace orvane {
namespace stacktrace {
namespace impl {

constexpr size_t trace_record_bytes = ORVANE_TRACE_RECORD_BYTES;
static_assert(ORVANE_TRACE_FRAMES_BYTES == frame_buffer_bytes, "a record begins with a frame buffer");

#if defined(_MSC_VER) && !defined(__clang__)
ORVANE_ALWAYS_INLINE uint32_t load_holders(const orvane_trace_record_tail& tail) noexcept
{
    // x64 loads are ordered with later loads and stores: an acquire load.
    return *static_cast<const volatile uint32_t*>(&tail.holders);
}
ORVANE_ALWAYS_INLINE void add_holder(orvane_trace_record_tail& tail) noexcept
{
    InterlockedIncrement(reinterpret_cast<volatile LONG*>(&tail.holders));
}
ORVANE_ALWAYS_INLINE uint32_t drop_holder(orvane_trace_record_tail& tail) noexcept
{
    return uint32_t(InterlockedDecrement(reinterpret_cast<volatile LONG*>(&tail.holders)));
}
#else
ORVANE_ALWAYS_INLINE uint32_t load_holders(const orvane_trace_record_tail& tail) noexcept
{
    return __atomic_load_n(&tail.holders, __ATOMIC_ACQUIRE);
}
ORVANE_ALWAYS_INLINE void add_holder(orvane_trace_record_tail& tail) noexcept
{
    __atomic_add_fetch(&tail.holders, 1, __ATOMIC_RELAXED);
}
ORVANE_ALWAYS_INLINE uint32_t drop_holder(orvane_trace_record_tail& tail) noexcept
{
    return __atomic_sub_fetch(&tail.holders, 1, __ATOMIC_ACQ_REL);
}
#endif

ORVANE_ALWAYS_INLINE orvane_trace_record_tail& tail_of(const void* record) noexcept
{
    return *orvane_trace_record_tail_of(record);
}

// A record held by the calling slot alone, its frames not yet written; null without memory.
ORVANE_ALWAYS_INLINE const void** new_trace_record(table_memory& memory) noexcept
{
    void* record = memory.allocate(trace_record_bytes);
    if (record) {
        orvane_trace_record_tail& tail = tail_of(record);
        tail.magic = ORVANE_TRACE_RECORD_MAGIC;
        tail.holders = 1;
        tail.reserved = 0;
        tail.object_destructor = nullptr;
    }
    return static_cast<const void**>(record);
}

// Whether the calling slot is the record's one holder, so that it may write the record again.
// Whoever else held it has let go before (their release is ordered before this load).
ORVANE_ALWAYS_INLINE bool held_by_slot_alone(const void* record) noexcept
{
    return load_holders(tail_of(record)) == 1;
}

ORVANE_ALWAYS_INLINE void hold_trace_record(const void* record) noexcept
{
    add_holder(tail_of(record));
}

// The calling slot lets go of `record` (null: nothing); the last holder frees it. A record held
// by its slot alone cannot gain a holder meanwhile: only an object that carries it hands it on.
ORVANE_ALWAYS_INLINE void release_trace_record(table_memory& memory, const void* record) noexcept
{
    if (!record)
        return;
    orvane_trace_record_tail& tail = tail_of(record);
    if (load_holders(tail) == 1 || drop_holder(tail) == 0)
        memory.free(const_cast<void*>(record));
}

} // namespace impl
} // namespace stacktrace
} // namespace orvane

#endif
