// The benchmark's clock: the performance counter (Windows) or the monotonic clock (Linux), read
// around whole batches so that its own cost is spread over many operations.
#ifndef ORVANE_BENCH_CLOCK_H
#define ORVANE_BENCH_CLOCK_H

#include <stdint.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#endif

namespace bench {

#ifdef _WIN32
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
#else
// Nanoseconds.
inline int64_t ticks()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

inline double us_per_op(int64_t start, int64_t end, unsigned count)
{
    return double(end - start) / 1000.0 / count;
}
#endif

} // namespace bench

#endif
