// Marks a test function that must keep a frame of its own at every optimisation level, so that
// tests can find it in a captured trace: not inlined, not cloned, no tail call out of it.
#ifndef ORVANE_TESTS_NOINLINE_H
#define ORVANE_TESTS_NOINLINE_H

#if defined(__GNUC__) && !defined(__clang__)
#define TEST_FRAME __attribute__((noinline, noipa, optimize("no-optimize-sibling-calls")))
#elif defined(__clang__)
#define TEST_FRAME __attribute__((noinline, disable_tail_calls))
#else
#define TEST_FRAME __declspec(noinline)
#endif

#endif
