/*
 * Runs the benchmark's timed loops and its untimed throw patterns. The throw and call timings
 * recurse to build a stack of the requested depth; the query timing recurses from catch block to
 * catch block, so the earlier exceptions are still being handled when the query runs. Each timing
 * reads ticks() around its loop and passes both readings to us_per_op.
 */
#include "throwers.h"

#include "clock.h"
#include "frame.h"

namespace bench {

namespace {

struct bench_error {
    int depth;
};

// Written after each call that must stay a call: a jump would take its caller's frame off the
// stack and the depth would not be the one named.
volatile int calls_returned;
volatile unsigned caught;

// With depth 3, descend(3) calls descend(2), which calls descend(1), which throws: the catch in
// time_throws is three frames up.
BENCH_FRAME void descend(int depth)
{
    if (depth <= 1)
        throw bench_error{depth};
    descend(depth - 1);
    calls_returned = calls_returned + 1;
}

BENCH_FRAME void throw_once(int depth)
{
    throw bench_error{depth};
}

// Both clock readings are taken in the deepest frame, so the recursion that builds the stack is
// not timed.
BENCH_FRAME double call_at(void (*work)(), int depth, unsigned count)
{
    if (depth <= 1) {
        const int64_t start = ticks();
        for (unsigned i = 0; i < count; ++i)
            work();
        return us_per_op(start, ticks(), count);
    }
    const double t = call_at(work, depth - 1, count);
    calls_returned = calls_returned + 1;
    return t;
}

BENCH_FRAME double query_nested(query_function query, int level, int nesting, unsigned count,
                                const void** seen)
{
    try {
        throw_once(level);
    } catch (const bench_error&) {
        // Recursing inside the handler keeps this level's exception alive: with nesting 3, levels
        // 1 and 2 recurse and level 3 runs the query.
        if (level < nesting)
            return query_nested(query, level + 1, nesting, count, seen);
        const void* answer = nullptr;
        const int64_t start = ticks();
        for (unsigned i = 0; i < count; ++i)
            answer = query();
        const int64_t end = ticks();
        *seen = answer;
        return us_per_op(start, end, count);
    }
    return 0;
}

} // namespace

double time_throws(int depth, unsigned count)
{
    const int64_t start = ticks();
    for (unsigned i = 0; i < count; ++i) {
        try {
            descend(depth);
        } catch (const bench_error&) {
            caught = caught + 1;
        }
    }
    return us_per_op(start, ticks(), count);
}

double time_calls_at_depth(void (*work)(), int depth, unsigned count)
{
    return call_at(work, depth, count);
}

double time_query(query_function query, int nesting, unsigned count, const void** seen)
{
    return query_nested(query, 1, nesting, count, seen);
}

void flat_pattern()
{
    for (unsigned i = 0; i < throws_per_pattern; ++i) {
        try {
            throw_once(1);
        } catch (const bench_error&) {
        }
    }
}

// The throws are written out by hand, so their number must stay equal to throws_per_pattern.
void nested_pattern()
{
    try {
        throw_once(1);
    } catch (const bench_error&) {
        try {
            throw_once(2);
        } catch (const bench_error&) {
            try {
                throw_once(3);
            } catch (const bench_error&) {
            }
        }
        try {
            throw_once(2);
        } catch (const bench_error&) {
        }
    }
    try {
        throw_once(1);
    } catch (const bench_error&) {
    }
}

} // namespace bench
