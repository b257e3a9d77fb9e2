// What the heap holds on Linux: the bytes malloc has handed out and not had back, the ordinary
// arena's chunks and mmap'd ones alike.
#ifndef ORVANE_BENCH_HEAP_PROBE_LINUX_H
#define ORVANE_BENCH_HEAP_PROBE_LINUX_H

#include <malloc.h>
#include <stdint.h>

namespace bench {

inline uint64_t malloc_busy_bytes()
{
    const struct mallinfo2 now = mallinfo2();
    return now.uordblks + now.hblkhd;
}

} // namespace bench

#endif
