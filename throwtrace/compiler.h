// Code-generation attributes the throw path depends on, for the three compilers that build it.
#ifndef ORVANE_THROWTRACE_COMPILER_H
#define ORVANE_THROWTRACE_COMPILER_H

// Folded into its caller at every optimisation level, debug builds included: each frame between
// the vectored handler and the platform walk is a frame the walk passes at every throw, and both
// configurations must drop the same frames.
#if defined(_MSC_VER) && !defined(__clang__)
#define ORVANE_ALWAYS_INLINE __forceinline
#else
#define ORVANE_ALWAYS_INLINE inline __attribute__((always_inline))
#endif

#endif
