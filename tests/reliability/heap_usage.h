// The bytes that the process's heaps hand out at this moment, summed over every heap: what a
// leak anywhere in the process shows up in, whoever's code made it.
#ifndef ORVANE_TESTS_RELIABILITY_HEAP_USAGE_H
#define ORVANE_TESTS_RELIABILITY_HEAP_USAGE_H

#include <stddef.h>
#include <windows.h>

namespace heap_usage {

inline long long busy_bytes()
{
    // GetProcessHeaps fills nothing when the process has more heaps than the array holds.
    static HANDLE heaps[4096];
    const DWORD n = GetProcessHeaps(4096, heaps);
    if (n > 4096)
        return -1;
    long long busy = 0;
    for (DWORD i = 0; i < n; ++i) {
        if (!HeapLock(heaps[i]))
            continue;
        PROCESS_HEAP_ENTRY entry;
        entry.lpData = nullptr;
        while (HeapWalk(heaps[i], &entry))
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY)
                busy += entry.cbData;
        HeapUnlock(heaps[i]);
    }
    return busy;
}

} // namespace heap_usage

#endif
