// Where each thread's table lives: a TLS index of the library's own, whose slot in each thread
// points to that thread's table on the process heap.
//
// Not a thread_local: the GCC ABI emulates those, and the emulation aborts the process when its
// first-touch allocation fails and keeps its storage after the library is gone; the MSVC ABI
// arms a thread_local's destructor only on first touch, so a throw late in a thread's exit made
// a table that nothing freed. Here the library's own thread-exit step (DLL_THREAD_DETACH) runs
// for every thread and leaves a mark in the slot, which stays readable to the end of the
// thread's exit: a throw after it makes no table. The index is freed at unload.
#include <windows.h>

#include "thread_traces.h"

namespace orvane {
namespace stacktrace {
namespace impl {

namespace {

// Where Windows keeps a thread's TLS slots in its TEB (x64): the first 64 inline, the rest in
// an array allocated on the thread's first TlsSetValue of such an index.
constexpr size_t teb_tls_slots = 0x1480;
constexpr size_t teb_tls_expansion_slots = 0x1780;
constexpr DWORD inline_tls_slots = 64;

DWORD tls_index = TLS_OUT_OF_INDEXES;

// In a thread's slot: null before its first touch, this mark after its exit step, else its table.
void* const released_mark = reinterpret_cast<void*>(uintptr_t(1));

// Every table, so that the unload can release the tables of threads that are still running.
// The lock is taken once per thread on the handler path (the first touch), at thread exit and
// at unload; never while waiting for anything else.
struct held_table {
    thread_traces table;
    held_table* previous;
    held_table* next;
};
SRWLOCK held_lock = SRWLOCK_INIT;
held_table* held_first;

const char* current_teb() noexcept
{
#if defined(__GNUC__) && !defined(__clang__)
    // MinGW's NtCurrentTeb reads gs:[0x30] through a constant address, which GCC takes for an
    // access through a null pointer (-Warray-bounds).
    const char* teb;
    asm("movq %%gs:0x30, %0" : "=r"(teb));
    return teb;
#else
    return reinterpret_cast<const char*>(NtCurrentTeb());
#endif
}

// Runs inside exception dispatch: the slot read straight from the thread, as TlsGetValue would
// read it but without its SetLastError(0), which would change the throwing code's last error.
void* slot_value() noexcept
{
    const char* teb = current_teb();
    if (tls_index < inline_tls_slots)
        return reinterpret_cast<void* const*>(teb + teb_tls_slots)[tls_index];
    void* const* expansion = *reinterpret_cast<void* const* const*>(teb + teb_tls_expansion_slots);
    return expansion ? expansion[tls_index - inline_tls_slots] : nullptr;
}

thread_traces* create_table() noexcept
{
    HANDLE heap = GetProcessHeap();
    held_table* held = static_cast<held_table*>(HeapAlloc(heap, 0, sizeof(held_table)));
    if (!held)
        return nullptr;
    init_thread_traces(held->table);
    // An index past the inline slots gets the thread's expansion array here, which may fail.
    if (!TlsSetValue(tls_index, held)) {
        HeapFree(heap, 0, held);
        return nullptr;
    }
    AcquireSRWLockExclusive(&held_lock);
    held->previous = nullptr;
    held->next = held_first;
    if (held_first)
        held_first->previous = held;
    held_first = held;
    ReleaseSRWLockExclusive(&held_lock);
    return &held->table;
}

void forget(held_table* held) noexcept
{
    AcquireSRWLockExclusive(&held_lock);
    if (held->previous)
        held->previous->next = held->next;
    else
        held_first = held->next;
    if (held->next)
        held->next->previous = held->previous;
    ReleaseSRWLockExclusive(&held_lock);
}

void release(held_table* held) noexcept
{
    release_thread_traces(held->table);
    HeapFree(GetProcessHeap(), 0, held);
}

} // namespace

thread_traces* this_thread_traces() noexcept
{
    if (tls_index == TLS_OUT_OF_INDEXES)
        return nullptr;
    void* value = slot_value();
    if (value == released_mark)
        return nullptr;
    if (value)
        return &static_cast<held_table*>(value)->table;
    return create_table();
}

bool attach_table_storage() noexcept
{
    if (tls_index == TLS_OUT_OF_INDEXES)
        tls_index = TlsAlloc();
    return tls_index != TLS_OUT_OF_INDEXES;
}

void release_this_thread_traces() noexcept
{
    if (tls_index == TLS_OUT_OF_INDEXES)
        return;
    void* value = slot_value();
    if (value && value != released_mark) {
        held_table* held = static_cast<held_table*>(value);
        forget(held);
        release(held);
    }
    TlsSetValue(tls_index, released_mark);
}

void detach_table_storage(bool process_exit) noexcept
{
    if (tls_index == TLS_OUT_OF_INDEXES)
        return;
    // At process exit nothing needs freeing, and a thread stopped at its first touch may have
    // left the lock held.
    if (process_exit)
        return;
    AcquireSRWLockExclusive(&held_lock);
    held_table* held = held_first;
    held_first = nullptr;
    ReleaseSRWLockExclusive(&held_lock);
    while (held) {
        held_table* next = held->next;
        release(held);
        held = next;
    }
    // Windows clears the index's slot in every thread: a later load starts from untouched.
    TlsFree(tls_index);
    tls_index = TLS_OUT_OF_INDEXES;
}

} // namespace impl
} // namespace stacktrace
} // namespace orvane
