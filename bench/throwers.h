// The timed workloads: C++ throws through a given number of frames, the trace query inside
// nested catch blocks, and the throw patterns of the heap figures. Each timed function returns
// microseconds per operation. The non-C++ exception of Windows is in variants_windows.h.
#ifndef ORVANE_BENCH_THROWERS_H
#define ORVANE_BENCH_THROWERS_H

#include <stdint.h>

namespace bench {

// `count` throws, each caught `depth` frames above the function that throws (depth >= 1).
double time_throws(int depth, unsigned count);

// The query, called `count` times inside the innermost of `nesting` catch blocks, each block
// handling a throw made inside the one around it. `seen` gets the query's last answer.
using query_function = const void* (*)();
double time_query(query_function query, int nesting, unsigned count, const void** seen);

// `count` calls of `work`, made `depth` frames above the caller (depth >= 1).
double time_calls_at_depth(void (*work)(), int depth, unsigned count);

// Throws in a fixed pattern for the heap figures; each call makes throws_per_pattern throws.
constexpr unsigned throws_per_pattern = 5;
// Five throws, each caught before the next.
void flat_pattern();
// Five throws at catch nesting 1, 2, 3, 2, 1: a nested throw, a throw nested in that, a
// second throw inside the outermost block, and a throw outside any catch block.
void nested_pattern();

} // namespace bench

#endif
