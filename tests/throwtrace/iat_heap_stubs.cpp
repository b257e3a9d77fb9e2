#include "iat_heap_stubs.h"

namespace heap_stubs {

namespace {

using alloc_fn = LPVOID(WINAPI*)(HANDLE, DWORD, SIZE_T);
using realloc_fn = LPVOID(WINAPI*)(HANDLE, DWORD, LPVOID, SIZE_T);
using free_fn = BOOL(WINAPI*)(HANDLE, DWORD, LPVOID);

alloc_fn real_alloc;
realloc_fn real_realloc;
free_fn real_free;

struct block {
    void* address;
    size_t bytes;
    bool zeroed;
};
constexpr unsigned max_blocks = 256;
block blocks[max_blocks];
unsigned block_count;
unsigned foreign_frees;
bool overflow;

bool armed;
call armed_kind;
size_t armed_bytes;
DWORD armed_thread;

unsigned nth_armed;  // 0: none
unsigned nth_counted;
DWORD nth_thread;

// The stubs run inside exception dispatch on any thread: a lock that never allocates.
SRWLOCK lock = SRWLOCK_INIT;
struct guard {
    guard() { AcquireSRWLockExclusive(&lock); }
    ~guard() { ReleaseSRWLockExclusive(&lock); }
};

bool take_failure(call kind, size_t bytes)
{
    if (nth_thread == GetCurrentThreadId() && ++nth_counted == nth_armed) {
        nth_armed = 0;
        return true;
    }
    if (!armed || armed_kind != kind || armed_thread != GetCurrentThreadId())
        return false;
    if (kind == call::plain_alloc && armed_bytes != bytes)
        return false;
    armed = false;
    return true;
}

void add(void* address, size_t bytes, bool zeroed)
{
    if (block_count == max_blocks) {
        overflow = true;
        return;
    }
    blocks[block_count++] = {address, bytes, zeroed};
}

bool remove(void* address)
{
    for (unsigned i = 0; i < block_count; ++i) {
        if (blocks[i].address == address) {
            blocks[i] = blocks[--block_count];
            return true;
        }
    }
    return false;
}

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
    if (result) {
        if (!remove(old))
            ++foreign_frees;
        add(result, bytes, (flags & HEAP_ZERO_MEMORY) != 0);
    }
    return result;
}

BOOL WINAPI free_stub(HANDLE heap, DWORD flags, LPVOID address)
{
    guard g;
    if (address && !remove(address))
        ++foreign_frees;
    return real_free(heap, flags, address);
}

} // namespace

scope::scope(HMODULE module)
    : alloc_(module, "kernel32.dll", "HeapAlloc", reinterpret_cast<void*>(alloc_stub)),
      realloc_(module, "kernel32.dll", "HeapReAlloc", reinterpret_cast<void*>(realloc_stub)),
      free_(module, "kernel32.dll", "HeapFree", reinterpret_cast<void*>(free_stub))
{
    guard g;
    real_alloc = reinterpret_cast<alloc_fn>(alloc_.original());
    real_realloc = reinterpret_cast<realloc_fn>(realloc_.original());
    real_free = reinterpret_cast<free_fn>(free_.original());
    block_count = 0;
    foreign_frees = 0;
    overflow = false;
    armed = false;
    nth_armed = 0;
    nth_thread = 0;
}

void scope::dismiss()
{
    alloc_.dismiss();
    realloc_.dismiss();
    free_.dismiss();
}

void fail_next(call kind, size_t bytes)
{
    guard g;
    armed = true;
    armed_kind = kind;
    armed_bytes = bytes;
    armed_thread = GetCurrentThreadId();
}

void fail_nth_allocation(unsigned n)
{
    guard g;
    nth_armed = n;
    nth_counted = 0;
    nth_thread = GetCurrentThreadId();
}

unsigned allocations_counted()
{
    guard g;
    return nth_counted;
}

bool failure_pending()
{
    guard g;
    return armed || nth_armed != 0;
}

ledger read()
{
    guard g;
    ledger result = {block_count, 0, 0, foreign_frees, overflow};
    for (unsigned i = 0; i < block_count; ++i) {
        if (blocks[i].bytes == 4096)
            ++result.live_4096;
        if (blocks[i].zeroed)
            result.live_zeroed_bytes += blocks[i].bytes;
    }
    return result;
}

} // namespace heap_stubs
