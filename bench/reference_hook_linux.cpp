// The benchmark's reference __cxa_throw hooks for Linux, started in a set-up's process with
// LD_PRELOAD: built once as the returning reference (forwards at once to the C++ runtime's
// __cxa_throw, found as the library finds it) and once, with BENCH_HOOK_WALKS, as the walking
// reference (first collects the frames with orvane_frames, with the library's skip and limit,
// into a static buffer: the benchmark throws on one thread). Both go on by a jump, as the
// library's hook does: a hook whose frame stayed on the stack would make every throw unwind one
// frame more, and the references would no longer be floors.
#include <dlfcn.h>
#include <stdlib.h>

#if BENCH_HOOK_WALKS
#include <orvane/stacktrace/frames.h>
#endif

namespace {

using throw_function = void (*)(void*, void*, void (*)(void*));

throw_function next_throw;

__attribute__((constructor)) void find_next_throw()
{
    next_throw = reinterpret_cast<throw_function>(dlsym(RTLD_NEXT, "__cxa_throw"));
}

#if BENCH_HOOK_WALKS
// The library's trace buffer holds 511 frames and its terminator; the walk drops the hook's
// own frame, as the library's does.
constexpr size_t walk_frames = 511;
const void* walk_buffer[walk_frames];
#endif

} // namespace

extern "C" __attribute__((visibility("default"))) void
__cxa_throw(void* object, void* type, void (*destructor)(void*))
{
#if BENCH_HOOK_WALKS
    orvane::stacktrace::detail::this_thread_frames::collect(walk_buffer, walk_frames, 1);
#endif
    if (!next_throw)
        abort();
#ifdef __clang__
    [[clang::musttail]]
#endif
    return next_throw(object, type, destructor);
}
