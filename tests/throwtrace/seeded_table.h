// The calling thread's trace table set up by hand, for tests that drive the table's code
// directly. A layout string names the slots, index 0 first:
//   'H'          the object of the exception being handled (`handled`)
//   a letter     an object of its own (a made-up address that no real object has)
//   '0'          an object of its own, with no frame buffer
// Every other slot gets a trace record from the process heap, as the handler allocates them,
// held by the slot alone, holding one made-up frame and the terminator.
#ifndef ORVANE_TESTS_THROWTRACE_SEEDED_TABLE_H
#define ORVANE_TESTS_THROWTRACE_SEEDED_TABLE_H

#include <string.h>
#include <windows.h>

#include "record_holds.h"
#include "thread_traces.h"

namespace seeded {

using orvane::stacktrace::impl::thread_traces;
using orvane::stacktrace::impl::trace_slot;

inline uint64_t made_up_object(char name) { return 0x7f0000001000ull + 16 * uint64_t(name); }

// The tables live in a TLS index that the library's attach allocates; these programs link the
// table code without the library around it.
inline const bool storage_attached = orvane::stacktrace::impl::attach_table_storage();

// The table emptied as at thread start, its memory released.
inline thread_traces& reset()
{
    thread_traces& t = *orvane::stacktrace::impl::this_thread_traces();
    orvane::stacktrace::impl::release_thread_traces(t);
    orvane::stacktrace::impl::init_thread_traces(t);
    return t;
}

inline thread_traces& seed(const char* layout, const void* handled)
{
    thread_traces& t = reset();
    const uint32_t n = uint32_t(strlen(layout));
    if (n == 0)
        return t;
    orvane::stacktrace::impl::table_memory memory;
    t.slots = static_cast<trace_slot*>(memory.allocate_zeroed(n * sizeof(trace_slot)));
    t.count = n;
    for (uint32_t i = 0; i < n; ++i) {
        trace_slot& s = t.slots[i];
        s.thrown_object =
            layout[i] == 'H' ? reinterpret_cast<uint64_t>(handled) : made_up_object(layout[i]);
        if (layout[i] == '0')
            continue;
        s.frames = orvane::stacktrace::impl::new_trace_record(memory);
        s.frames[0] = reinterpret_cast<const void*>(s.thrown_object + 1);
        s.frames[1] = nullptr;
    }
    return t;
}

} // namespace seeded

#endif
