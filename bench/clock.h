// The benchmark's clock: the performance counter, read around whole batches so that its own
// cost is spread over many operations.
#ifndef ORVANE_BENCH_CLOCK_H
#define ORVANE_BENCH_CLOCK_H

#include <stdint.h>
#include <windows.h>

namespace bench {

inline int64_t ticks()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

// Microseconds per operation for `count` operations between two readings.
inline double us_per_op(int64_t start, int64_t end, unsigned count)
{
    static double us_per_tick = 0;
    if (us_per_tick == 0) {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        us_per_tick = 1e6 / double(frequency.QuadPart);
    }
    return double(end - start) * us_per_tick / count;
}

} // namespace bench

#endif
