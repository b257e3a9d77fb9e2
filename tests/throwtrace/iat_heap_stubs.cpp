/*
 * Stands in for a module's heap calls: the allocating stubs first ask the ledger whether to fail,
 * then forward to the real function and record the outcome. The lock is held across the real call,
 * so no other thread can be handed a freed address and enter it before the old entry is gone. A
 * scope puts the stubs in, keeps the originals for forwarding and clears the ledger.
 */
#include "iat_heap_stubs.h"

#include "heap_ledger.h"

namespace heap_stubs {

namespace ledger_detail {

// SRW locks take no memory: the stubs run inside exception dispatch.
SRWLOCK stubs_lock = SRWLOCK_INIT;

void lock() { AcquireSRWLockExclusive(&stubs_lock); }
void unlock() { ReleaseSRWLockExclusive(&stubs_lock); }
uint64_t this_thread() { return GetCurrentThreadId(); }

} // namespace ledger_detail

namespace {

using namespace ledger_detail;

using alloc_fn = LPVOID(WINAPI*)(HANDLE, DWORD, SIZE_T);
using realloc_fn = LPVOID(WINAPI*)(HANDLE, DWORD, LPVOID, SIZE_T);
using free_fn = BOOL(WINAPI*)(HANDLE, DWORD, LPVOID);

alloc_fn real_alloc;
realloc_fn real_realloc;
free_fn real_free;

LPVOID WINAPI alloc_stub(HANDLE heap, DWORD flags, SIZE_T bytes)
{
    const bool zeroed = (flags & HEAP_ZERO_MEMORY) != 0;
    guard g;
    if (take_failure(zeroed ? call::zeroed_alloc : call::plain_alloc, bytes))
        return nullptr;
    void* result = real_alloc(heap, flags, bytes);
    if (result)
        add(result, bytes, zeroed);
    return result;
}

LPVOID WINAPI realloc_stub(HANDLE heap, DWORD flags, LPVOID old, SIZE_T bytes)
{
    guard g;
    if (take_failure(call::realloc, bytes))
        return nullptr;
    void* result = real_realloc(heap, flags, old, bytes);
    // After a failure the old block is still live, so its entry stays. After success the old entry
    // goes first, which makes room for the new one even in a full table.
    if (result) {
        if (!remove(old))
            count_foreign_free();
        add(result, bytes, (flags & HEAP_ZERO_MEMORY) != 0);
    }
    return result;
}

BOOL WINAPI free_stub(HANDLE heap, DWORD flags, LPVOID address)
{
    guard g;
    // Freeing null is forwarded but not counted as foreign.
    if (address && !remove(address))
        count_foreign_free();
    return real_free(heap, flags, address);
}

} // namespace

scope::scope(HMODULE module)
    : alloc_(module, "kernel32.dll", "HeapAlloc", reinterpret_cast<void*>(alloc_stub)),
      realloc_(module, "kernel32.dll", "HeapReAlloc", reinterpret_cast<void*>(realloc_stub)),
      free_(module, "kernel32.dll", "HeapFree", reinterpret_cast<void*>(free_stub)),
      entry_free_(iat::exporter_of(module, "orvane_throwtrace_entry_drop_carried"), "kernel32.dll", "HeapFree",
                  reinterpret_cast<void*>(free_stub))
{
    guard g;
    real_alloc = reinterpret_cast<alloc_fn>(alloc_.original());
    real_realloc = reinterpret_cast<realloc_fn>(realloc_.original());
    // Frees by the entry DLL are forwarded through this pointer too, since both patches share
    // free_stub.
    real_free = reinterpret_cast<free_fn>(free_.original());
    reset();
}

void scope::dismiss()
{
    alloc_.dismiss();
    realloc_.dismiss();
    free_.dismiss();
    // The entry DLL stays: its entry is put back.
}

} // namespace heap_stubs
