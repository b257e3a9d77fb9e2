// GCC ABI: what a thrown object carries into std::exception_ptr (the trace of its throw) is
// freed with the object. Round trips of throw, exception_ptr and std::rethrow_exception leave the
// heap as they found it, on a thread that goes on and on threads that end.
#include <orvane/stacktrace/throwtrace.h>

#include <stdio.h>
#ifdef _WIN32
#include "heap_usage.h"
#else
#include <malloc.h>
#endif

#include <exception>

#include "check.h"
#include "run_size.h"
#include "threads.h"
#include "throwers.h"

namespace {

long long heap_busy_bytes()
{
#ifdef _WIN32
    return heap_usage::busy_bytes();
#else
    return static_cast<long long>(mallinfo2().uordblks);
#endif
}

// A throw whose exception goes into an exception_ptr, kept in a ring of eight: each is thrown
// again by reference and freed eight round trips later, after the thread's slot has moved on.
void round_trips(int count)
{
    std::exception_ptr ring[8];
    for (int i = 0; i < count; ++i) {
        std::exception_ptr& kept = ring[i % 8];
        kept = stored_a();
        try {
            std::rethrow_exception(kept);
        } catch (const error_a&) {
        }
    }
}

void round_trips_on_thread(int& count) { round_trips(count); }

} // namespace

// What a thrown object carries is freed with the object: no growth over many round trips, on
// this thread or on threads that end.
TEST_CASE(carried_traces_are_freed_with_their_exceptions)
{
    round_trips(1000);
    const long long before = heap_busy_bytes();
    const int count = int(run_size::scaled(200000));
    round_trips(count);
    int per_thread = 1000;
    for (int i = 0; i < 20; ++i)
        check::run_on_thread(round_trips_on_thread, per_thread);
    const long long after = heap_busy_bytes();
    printf("  figure: %d exception_ptr round trips, and 20 threads of 1,000: heap %+lld bytes\n", count,
           after - before);
    // A few blocks of slack for the allocator's own bookkeeping, not one record (4 KB) per trip.
    CHECK(after - before < 16 * 1024);
}
