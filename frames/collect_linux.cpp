// Frame capture on Linux: libunwind's unw_backtrace where libunwind.so.8 is installed, the C++
// runtime's own _Unwind_Backtrace (libgcc_s) where it is not.
//
// Why this walk: both read the .eh_frame tables that every throw reads, need no symbols and
// allocate nothing on the walk, so the throw hook can call them. Measured on 20- and 100-deep
// stacks (x86_64, -O2), per frame: unw_backtrace about 7 ns, _Unwind_Backtrace about 110 ns,
// glibc's backtrace() about 115 ns (it is _Unwind_Backtrace behind a dlopen). unw_backtrace keeps
// a per-thread cache of the frames' unwind rules; _Unwind_Backtrace interprets the rules at
// every frame.
//
// libunwind is opened with RTLD_LOCAL, never linked: it also defines _Unwind_RaiseException and
// the rest of the unwinding interface, and linked into the process it can come first in the
// global lookup and take over every throw of the process.
//
// What it cannot do: walk another thread; frames of code without unwind tables end the walk.
// skip 0 starts at collect's caller.
#include <dlfcn.h>
#include <stdint.h>
#include <string.h>
#include <unwind.h>

#include <orvane/stacktrace/frames.h>

namespace orvane {
namespace stacktrace {
namespace detail {
namespace {

// The same limit as the Windows walk, whose count is 16-bit: callers size for it.
constexpr uint32_t most_frames = 65535;

// unw_backtrace writes from its caller's frame on: frames to skip pass through a block on the
// stack. Walks that do not fit it take the slow walk.
constexpr uint32_t fast_walk_entries = 640;

using fast_walk_function = int (*)(void** buffer, int size);
fast_walk_function fast_walk;

__attribute__((constructor)) void find_fast_walk()
{
    void* libunwind = dlopen("libunwind.so.8", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!libunwind)
        return;
    fast_walk = reinterpret_cast<fast_walk_function>(dlsym(libunwind, "unw_backtrace"));
    // libunwind sets itself up at its first walk without guarding the set-up against a second
    // thread's first walk (both write and read its global signal mask). One walk here, while the
    // library loads, does that set-up before any thread of the program can walk.
    if (fast_walk) {
        void* first[1];
        fast_walk(first, 1);
    }
}

struct walk {
    const void** out;
    uint32_t max_frames;
    uint64_t skip;
    uint32_t count;
};

_Unwind_Reason_Code take_frame(_Unwind_Context* context, void* argument)
{
    walk& w = *static_cast<walk*>(argument);
    if (w.skip) {
        --w.skip;
        return _URC_NO_REASON;
    }
    const uintptr_t ip = _Unwind_GetIP(context);
    // The outermost frame of some threads reports a null return address: the end, as on Windows.
    if (!ip)
        return _URC_END_OF_STACK;
    w.out[w.count++] = reinterpret_cast<const void*>(ip);
    return w.count < w.max_frames ? _URC_NO_REASON : _URC_END_OF_STACK;
}

// Kept out of collect so that collect keeps its frame: the walks count from it.
__attribute__((noinline)) uint32_t walk_from(const void** out, uint32_t max_frames, uint64_t skip)
{
    if (fast_walk && skip + 1 + max_frames <= fast_walk_entries) {
        void* entries[fast_walk_entries];
        // unw_backtrace drops only itself: the first entry is this function's frame.
        ++skip;
        int n = fast_walk(entries, static_cast<int>(skip + max_frames));
        uint32_t count = n > int(skip) ? uint32_t(n - skip) : 0;
        // A null return address ends the walk, as in take_frame.
        for (uint32_t i = 0; i < count; ++i)
            if (!entries[skip + i])
                count = i;
        memcpy(out, entries + skip, count * sizeof(void*));
        return count;
    }
    walk w{out, max_frames, skip + 1, 0};  // this function's own frame too
    _Unwind_Backtrace(take_frame, &w);
    return w.count;
}

} // namespace

size_t this_thread_frames::collect(const void** out, size_t max_frames, size_t skip) noexcept
{
    // Counts taken modulo 2^32, as the Windows walk takes them.
    const uint32_t max32 = static_cast<uint32_t>(max_frames);
    if (max32 == 0)
        return 0;
    // collect's own frame is dropped too.
    const uint32_t n = walk_from(out, max32 < most_frames ? max32 : most_frames,
                                 uint64_t(static_cast<uint32_t>(skip)) + 1);
    // Not a tail call: collect's frame must stay while the walks count from it.
    __asm__ volatile("" ::: "memory");
    return n;
}

} // namespace detail
} // namespace stacktrace
} // namespace orvane
