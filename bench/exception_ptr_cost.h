// What a trace that a thrown object carries costs per std::exception_ptr, in the C++ ABIs where
// objects carry the trace of their throw (GCC ABI: MinGW-w64 and Linux): the time of a round
// trip through an exception_ptr and of a rethrow of a kept one, and the heap that exceptions
// kept alive in exception_ptrs hold. The MSVC ABI's build has no C++ standard library, so no
// exception_ptr, and measures none of it (BENCH_EXCEPTION_PTR 0).
#ifndef ORVANE_BENCH_EXCEPTION_PTR_COST_H
#define ORVANE_BENCH_EXCEPTION_PTR_COST_H

#include <stdint.h>

#include "results.h"
#include "round_steps.h"

#if defined(_WIN32) && defined(_MSC_VER)
#define BENCH_EXCEPTION_PTR 0
#else
#define BENCH_EXCEPTION_PTR 1
#endif

namespace bench {

// The set-ups the exception_ptr figures are timed in. Not the references: on Linux they hook
// __cxa_throw only, which std::rethrow_exception does not pass, so they would be no floor.
constexpr bool exception_ptr_timed(variant v)
{
    return v == not_loaded || v == switch_off || v == switch_on;
}

#if BENCH_EXCEPTION_PTR
// `count` round trips, each: a throw at depth 1, caught; std::current_exception() into an
// exception_ptr; std::rethrow_exception of it at depth 1, caught; the exception_ptr dropped,
// which frees the exception.
double time_round_trips(unsigned count);
// `count` std::rethrow_exception calls at depth 1 of one exception_ptr kept all along, each
// caught: in the library, a raise that shares the record of the first throw and walks nothing.
double time_rethrows(unsigned count);

// In the process's set-up: sizes the batches (from the library capturing, the slowest) ...
void size_exception_ptr_batches(double batch_us, batch_sizes& sizes);
// ... and takes a round's samples of both.
void time_exception_ptr_round(const batch_sizes& sizes, double& round_trip_us, double& rethrow_us);

// Throws `count` exceptions at depth 1, one after the other at catch nesting 0, keeps each in an
// exception_ptr of its own, then lets them all go; `busy_bytes` reads the heap before, while they
// are kept and after. False when a reading fails (busy_bytes answers 0).
//
// With the library capturing, the first of the throws fills the record its slot already had and
// each later one takes a new record, the one before staying with its object: the library holds
// count - 1 records more, not count. On Linux mallinfo2 counts the chunks in malloc's per-thread
// cache as busy, and the first few objects come from there: the objects' own bytes read a few
// chunks short of count chunks, the same with the library and without.
bool measure_kept(unsigned count, uint64_t (*busy_bytes)(), kept_heap& out);
#endif

} // namespace bench

#endif
