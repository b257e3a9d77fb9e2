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

// The work of the Linux hooks, folded into them so that the walk passes no frame of it. Under
// AddressSanitizer a frame's locals get red zones that the function clears as it returns; the
// hooks' frames are left by the unwinder, never returned from, and their red zones would stay on
// the stack below the catch block. There the work runs in a function of its own, which returns
// before the raise goes on, and the walk skips its frame.
#if defined(__SANITIZE_ADDRESS__)
#define ORVANE_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVANE_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef ORVANE_ADDRESS_SANITIZER
#define ORVANE_HOOK_WORK __attribute__((noinline))
#define ORVANE_HOOK_WORK_FRAMES 1
#else
#define ORVANE_HOOK_WORK ORVANE_ALWAYS_INLINE
#define ORVANE_HOOK_WORK_FRAMES 0
#endif

#endif
