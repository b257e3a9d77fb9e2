#include "thread_traces.h"

#include <windows.h>

#include "throw_record.h"

namespace orvane {
namespace stacktrace {
namespace impl {

void init_thread_traces(thread_traces& traces) noexcept
{
    traces.capture_stacktraces_at_throw = true;
    traces.count = 0;
    traces.slots = nullptr;
}

void release_thread_traces(thread_traces& traces) noexcept
{
    HANDLE heap = GetProcessHeap();
    for (uint32_t i = 0; i < traces.count; ++i)
        HeapFree(heap, 0, traces.slots[i].frames);
    HeapFree(heap, 0, traces.slots);
}

uint32_t find_slot(const thread_traces& traces, const uint64_t* handled) noexcept
{
    if (!handled)
        return traces.count;
    // Newest first: the same object may stand in several slots, and the newest one is its.
    for (uint32_t i = traces.count; i-- > 0;)
        if (traces.slots[i].thrown_object == *handled)
            return i;
    return traces.count;
}

uint32_t find_current_slot(const thread_traces& traces) noexcept
{
    uint64_t handled;
    return find_slot(traces, handled_object(handled) ? &handled : nullptr);
}

namespace {

enum class table_state : unsigned char { untouched, live, released };

// Plain data with a constant initialiser: it needs no guard on access and no destructor, so
// it stays readable through the whole of the thread's exit, after the release below ran.
// (A released flag kept inside an object with a destructor is not enough: the compiler may
// drop stores to an object whose lifetime is ending.)
struct table_storage {
    thread_traces table;
    table_state state;
};
thread_local table_storage storage = {{true, 0, nullptr}, table_state::untouched};

// Its destructor is the table's release at thread exit; it is armed by the first touch.
struct release_at_thread_exit {
    bool armed = false;
    ~release_at_thread_exit()
    {
        if (!armed)
            return;
        release_thread_traces(storage.table);
        storage.table.count = 0;
        storage.table.slots = nullptr;
        storage.state = table_state::released;
    }
};
thread_local release_at_thread_exit releaser;

thread_traces& create_table() noexcept
{
    init_thread_traces(storage.table);
    storage.state = table_state::live;
    releaser.armed = true;
    return storage.table;
}

} // namespace

thread_traces& this_thread_traces() noexcept
{
    if (storage.state == table_state::untouched)
        return create_table();
    return storage.table;
}

thread_traces* this_thread_traces_for_capture() noexcept
{
    switch (storage.state) {
    case table_state::live:
        return &storage.table;
    case table_state::untouched:
        return &create_table();
    default:
        return nullptr;
    }
}

} // namespace impl
} // namespace stacktrace
} // namespace orvane
