// Everything one run of the benchmark measures, as the report reads it.
#ifndef ORVANE_BENCH_RESULTS_H
#define ORVANE_BENCH_RESULTS_H

#include <stdint.h>

#include "variants.h"

namespace bench {

constexpr int depth_count = 4;
constexpr int depths[depth_count] = {1, 20, 100, 600};

// The non-C++ exception is timed in these set-ups; "library" is the library capturing.
enum raise_variant { raise_not_loaded, raise_returning_ref, raise_library, raise_variant_count };

constexpr int nesting_count = 2;
constexpr int nestings[nesting_count] = {1, 16};

constexpr unsigned max_rounds = 1000;

// Calls the library made to the heap (Windows: its HeapAlloc, HeapReAlloc, HeapFree imports).
struct heap_calls {
    uint64_t alloc;
    uint64_t realloc;
    uint64_t free;
};

struct heap_figures {
    bool measured;
    uint64_t first_throws;       // busy bytes are read after these ...
    uint64_t total_throws;       // ... and after these, the nested pattern all along
    uint64_t busy_after_first;
    uint64_t busy_after_total;
    bool counted;                // the library's heap calls could be counted
    uint64_t nested_counted_throws;  // the throws after the first ones
    heap_calls nested;
    uint64_t flat_counted_throws;
    heap_calls flat;
    uint64_t flat_off_counted_throws;  // the flat pattern with the capture switch off
    heap_calls flat_off;
};

// The heap's busy bytes around exceptions kept alive in exception_ptrs, in one set-up.
struct kept_heap {
    int64_t held;      // while they are kept, against before they were thrown
    int64_t released;  // once they are let go, against before they were thrown
};

// What a trace carried by a thrown object costs per std::exception_ptr (GCC ABI and Linux; the
// MSVC ABI's build has no exception_ptr). Times per operation, one sample per round, in the set-ups
// where exception_ptr_timed (exception_ptr_cost.h) holds; the rest are left as they are.
struct exception_ptr_figures {
    bool timed;
    double round_trip_us[variant_count][max_rounds];
    double rethrow_us[variant_count][max_rounds];
    bool heap_measured;
    uint32_t kept;  // exceptions kept at once
    kept_heap without_library;
    kept_heap with_library;  // capturing
};

// Microseconds per operation, one sample per round.
struct results {
    unsigned rounds;
    bool raises_measured;  // the non-C++ exception: Windows only
    bool walks_measured;   // the walk alone, as the walking reference makes it: Linux only
    double throw_us[variant_count][depth_count][max_rounds];
    double raise_us[raise_variant_count][max_rounds];
    double query_us[nesting_count][max_rounds];
    double walk_us[depth_count][max_rounds];
    heap_figures heap;
    exception_ptr_figures exception_ptr;
};

} // namespace bench

#endif
