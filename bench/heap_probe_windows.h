// The heap figures: what the process heap holds, and which heap calls the library makes.
#ifndef ORVANE_BENCH_HEAP_PROBE_WINDOWS_H
#define ORVANE_BENCH_HEAP_PROBE_WINDOWS_H

#include <stddef.h>
#include <stdint.h>
#include <windows.h>

#include "results.h"

namespace bench {

// Bytes in busy blocks of the process heap (HeapWalk); 0 when the walk fails.
size_t process_heap_busy_bytes();
// The same summed over every heap of the process (GetProcessHeaps): the C runtime's malloc has a
// heap of its own. 0 when a walk fails.
size_t process_heaps_busy_bytes();

// Counts the calls that `module` makes to its kernel32 imports HeapAlloc, HeapReAlloc and
// HeapFree while the object lives (the calls still reach the heap). One at a time; the
// module must stay loaded until the object ends.
class heap_call_counter {
public:
    explicit heap_call_counter(HMODULE module);
    ~heap_call_counter();
    heap_call_counter(const heap_call_counter&) = delete;
    heap_call_counter& operator=(const heap_call_counter&) = delete;

    bool active() const { return entries_[0] && entries_[1] && entries_[2]; }
    heap_calls read() const;

private:
    void** entries_[3];
};

} // namespace bench

#endif
