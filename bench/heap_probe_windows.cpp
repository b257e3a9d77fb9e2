/*
 * Measures heap use in two separate ways. One walks heaps block by block and sums the busy bytes,
 * with 0 standing for a failed reading. The other points a module's kernel32.dll imports of the
 * heap functions at stubs that count each call and pass it on, until the counter is destroyed. The
 * counts and the original functions are shared by the whole file, so only one counter may be
 * active at a time.
 */
#include "heap_probe_windows.h"

#include "iat_patch.h"

namespace bench {

namespace {

bool add_busy_bytes(HANDLE heap, size_t& busy)
{
    // The lock keeps other threads from changing the heap between two steps of the walk.
    if (!HeapLock(heap))
        return false;
    PROCESS_HEAP_ENTRY entry;
    entry.lpData = nullptr;
    while (HeapWalk(heap, &entry))
        if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY)
            busy += entry.cbData;
    // HeapWalk returns FALSE at the normal end as well as on an error, and only the last error
    // tells them apart. It is read before HeapUnlock, which could overwrite it.
    const bool complete = GetLastError() == ERROR_NO_MORE_ITEMS;
    HeapUnlock(heap);
    return complete;
}

} // namespace

size_t process_heap_busy_bytes()
{
    size_t busy = 0;
    return add_busy_bytes(GetProcessHeap(), busy) ? busy : 0;
}

size_t process_heaps_busy_bytes()
{
    // GetProcessHeaps fills nothing when the process has more heaps than the array holds.
    HANDLE heaps[256];
    const DWORD n = GetProcessHeaps(256, heaps);
    if (n == 0 || n > 256)
        return 0;
    size_t busy = 0;
    // One heap that cannot be walked voids the whole sum, since a partial total would pass for a
    // real reading.
    for (DWORD i = 0; i < n; ++i)
        if (!add_busy_bytes(heaps[i], busy))
            return 0;
    return busy;
}

namespace {

using alloc_function = LPVOID(WINAPI*)(HANDLE, DWORD, SIZE_T);
using realloc_function = LPVOID(WINAPI*)(HANDLE, DWORD, LPVOID, SIZE_T);
using free_function = BOOL(WINAPI*)(HANDLE, DWORD, LPVOID);

alloc_function original_alloc;
realloc_function original_realloc;
free_function original_free;
heap_calls counted;

LPVOID WINAPI counting_alloc(HANDLE heap, DWORD flags, SIZE_T bytes)
{
    ++counted.alloc;
    return original_alloc(heap, flags, bytes);
}

LPVOID WINAPI counting_realloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T bytes)
{
    ++counted.realloc;
    return original_realloc(heap, flags, block, bytes);
}

BOOL WINAPI counting_free(HANDLE heap, DWORD flags, LPVOID block)
{
    ++counted.free;
    return original_free(heap, flags, block);
}

const char* const names[3] = {"HeapAlloc", "HeapReAlloc", "HeapFree"};

} // namespace

heap_call_counter::heap_call_counter(HMODULE module) : entries_{}
{
    counted = heap_calls{};
    void* const stubs[3] = {reinterpret_cast<void*>(counting_alloc),
                            reinterpret_cast<void*>(counting_realloc),
                            reinterpret_cast<void*>(counting_free)};
    void* originals[3];
    // All three entries are looked up before the first is written, so a missing import leaves the
    // module's table as it was.
    for (int i = 0; i < 3; ++i) {
        void** entry = iat::find_entry(module, "kernel32.dll", names[i]);
        if (!entry)
            return;
        originals[i] = *entry;
        entries_[i] = entry;
    }
    // The stubs call through these pointers, so they are set before an entry can lead to a stub.
    original_alloc = reinterpret_cast<alloc_function>(originals[0]);
    original_realloc = reinterpret_cast<realloc_function>(originals[1]);
    original_free = reinterpret_cast<free_function>(originals[2]);
    for (int i = 0; i < 3; ++i) {
        if (!iat::write_entry(entries_[i], stubs[i])) {
            // Puts back the entries already redirected, so that counting does not go on for some
            // of the functions only: a failure at i = 2 rewrites entries 0 and 1.
            for (int j = 0; j < i; ++j)
                iat::write_entry(entries_[j], originals[j]);
            entries_[0] = entries_[1] = entries_[2] = nullptr;
            return;
        }
    }
}

heap_call_counter::~heap_call_counter()
{
    if (!active())
        return;
    iat::write_entry(entries_[0], reinterpret_cast<void*>(original_alloc));
    iat::write_entry(entries_[1], reinterpret_cast<void*>(original_realloc));
    iat::write_entry(entries_[2], reinterpret_cast<void*>(original_free));
}

heap_calls heap_call_counter::read() const
{
    return counted;
}

} // namespace bench
