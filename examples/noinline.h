// Keeps an example's function out of line, so that it has a frame of its own in the trace,
// with the spelling each compiler takes.
#ifndef ORVANE_EXAMPLES_NOINLINE_H
#define ORVANE_EXAMPLES_NOINLINE_H

#if defined(_MSC_VER)
#define EXAMPLE_NOINLINE __declspec(noinline)
#else
#define EXAMPLE_NOINLINE __attribute__((noinline))
#endif

#endif
