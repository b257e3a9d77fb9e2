// this_thread_frames::collect and dump, seen from a program that imports them.
#include <orvane/stacktrace/frames.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "check.h"
#include "noinline.h"

using orvane::stacktrace::detail::dump;
using orvane::stacktrace::detail::this_thread_frames;

namespace {

// Marks slots that nothing has written. The tests count the marks left over to see how far a call
// wrote.
const void* const sentinel = reinterpret_cast<const void*>(0x5a5a5a5a5a5a5a5aull);

void fill(const void** out, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        out[i] = sentinel;
}

size_t count_untouched(const void* const* out, size_t from, size_t to)
{
    size_t untouched = 0;
    for (size_t i = from; i < to; ++i)
        untouched += out[i] == sentinel;
    return untouched;
}

// Where function `fn` first appears in the trace, or n.
size_t position_of(const void* const* frames, size_t n, void (*fn)())
{
    // The pointer may lead to a jump stub on Windows, while the trace holds addresses inside the
    // real function, so the stub is followed first.
    const void* start = check::function_start(reinterpret_cast<const void*>(fn));
    for (size_t i = 0; i < n; ++i)
        if (check::function_of(frames[i]) == start)
            return i;
    return n;
}

// One request to collect together with its result. The functions below take no arguments and reach
// it through current.
struct capture {
    const void* frames[64];
    size_t count;
    size_t max_frames;
    size_t skip;
    const void** out;  // where collect writes: frames unless given
};
// Points at the local variable of the running take call, so it is valid only until that call
// returns.
capture* current;

TEST_FRAME void innermost() { current->count = this_thread_frames::collect(current->out, current->max_frames, current->skip); }
TEST_FRAME void middle() { innermost(); }
TEST_FRAME void outer() { middle(); }

// Builds a known chain of calls, take, outer, middle, innermost, and collects at its end. All 64
// slots are marked beforehand. Results are read from frames, or from the caller's own array when
// one was passed.
TEST_FRAME capture take(size_t max_frames, size_t skip, const void** out = nullptr)
{
    capture c;
    fill(c.frames, 64);
    c.count = 0;
    c.max_frames = max_frames;
    c.skip = skip;
    c.out = out ? out : c.frames;
    current = &c;
    outer();
    return c;
}

} // namespace

TEST_CASE(collect_records_the_callers_innermost_first)
{
    capture c = take(64, 0);
    size_t at = position_of(c.frames, c.count, innermost);
    CHECK(at < c.count);
    // A caller stands one place after the function it called: with innermost at 0, middle is at 1
    // and outer at 2.
    CHECK_EQ_U64(at + 1, position_of(c.frames, c.count, middle));
    CHECK_EQ_U64(at + 2, position_of(c.frames, c.count, outer));
    CHECK_EQ_U64(64 - c.count, count_untouched(c.frames, c.count, 64));
}

#ifndef _WIN32
// Linux walks with libunwind where it can and with the C++ runtime's unwinder where libunwind's
// block is too small for the walk; both start at collect's caller and give the same frames.
TEST_CASE(short_and_long_walks_start_at_the_caller_and_agree)
{
    // Asking for 1000 frames is what makes the second walk the long one; capture itself has room
    // for only 64, so the output goes here.
    static const void* long_walk[1000];
    const size_t skips[] = {0, 2};
    for (size_t skip : skips) {
        capture fast = take(64, skip);
        capture slow = take(1000, skip, long_walk);
        if (skip == 0) {
            CHECK_EQ_U64(0, position_of(fast.frames, fast.count, innermost));
            CHECK_EQ_U64(0, position_of(long_walk, slow.count, innermost));
        }
        // With skip 2, innermost and middle are gone from both walks, so outer is at 0 and take at
        // 1.
        CHECK_EQ_U64(fast.count, slow.count);
        // Up to take's own frame: further out, the return addresses are this test's call sites.
        const size_t take_at = position_of(fast.frames, fast.count, outer) + 1;
        CHECK(take_at < fast.count);
        for (size_t i = 0; i <= take_at && i < fast.count; ++i)
            CHECK_EQ(fast.frames[i], long_walk[i]);
    }
}
#endif

TEST_CASE(skip_drops_frames_from_the_innermost_end)
{
    capture all = take(64, 0);
    size_t at = position_of(all.frames, all.count, innermost);
    CHECK(at < all.count);
    // The last value has 1 in its low 32 bits and must act like a skip of 1: only those bits
    // count.
    const size_t skips[] = {1, 2, at + 1, (1ull << 32) + 1};
    for (size_t skip : skips) {
        capture fewer = take(64, skip);
        size_t low = skip & 0xffffffffu;
        // Each skipped frame shortens the trace by one, as 64 slots are taken to be more than the
        // whole stack needs. In the loop below, at + 3 is take's place in the full trace, after
        // innermost, middle and outer.
        CHECK_EQ_U64(all.count - low, fewer.count);
        // Up to take's own frame: further out, the return addresses are this test's call sites.
        for (size_t i = 0; i < fewer.count && i + low <= at + 3; ++i)
            CHECK_EQ(all.frames[i + low], fewer.frames[i]);
    }
}

TEST_CASE(max_frames_bounds_what_is_written)
{
    // Only the low 32 bits of max_frames count: 2^32 + 3 gives 3 frames and 2^32 gives none. Slots
    // from the expected count onward must keep their mark.
    struct { size_t max_frames; size_t expected; } cases[] = {
        {0, 0}, {1, 1}, {3, 3}, {(1ull << 32) + 3, 3}, {1ull << 32, 0},
    };
    for (auto& row : cases) {
        capture c = take(row.max_frames, 0);
        CHECK_EQ_U64(row.expected, c.count);
        CHECK_EQ_U64(64 - row.expected, count_untouched(c.frames, row.expected, 64));
    }
}

TEST_CASE(skip_past_the_outermost_frame_writes_nothing)
{
    // The first is deeper than this stack goes; the second is the largest skip that fits in 32
    // bits.
    const size_t skips[] = {1000, 0xffffffffull};
    for (size_t skip : skips) {
        capture c = take(64, skip);
        CHECK_EQ_U64(0, c.count);
        CHECK_EQ_U64(64, count_untouched(c.frames, 0, 64));
    }
}

TEST_CASE(null_output_with_no_room_asked_for)
{
    // With a limit of 0 the output pointer may be null, since nothing is stored through it.
    CHECK_EQ_U64(0, this_thread_frames::collect(nullptr, 0, 0));
}

TEST_CASE(dump_does_nothing_and_returns_zero)
{
    const void* frames[4];
    fill(frames, 4);
#ifdef _WIN32
    char path[] = "C:\\orvane-dump-test.txt";
#else
    char path[] = "/tmp/orvane-dump-test.txt";
#endif
    // The casts choose between the two overloads, one taking const char* and the other void*.
    CHECK_EQ_U64(0, dump(static_cast<const char*>(nullptr), nullptr, 0));
    CHECK_EQ_U64(0, dump(static_cast<void*>(nullptr), nullptr, 0));
    CHECK_EQ_U64(0, dump(path, frames, 4));
    // The size claims far more than the four slots there are, which is harmless only because dump
    // leaves the array alone.
    CHECK_EQ_U64(0, dump(static_cast<void*>(path), frames, ~size_t(0)));
    CHECK_EQ_U64(4, count_untouched(frames, 0, 4));
#ifdef _WIN32
    CHECK_EQ(static_cast<const char*>("C:\\orvane-dump-test.txt"), static_cast<const char*>(path));
    // No file may have appeared under the path that dump was given.
    CHECK_EQ_U64(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(path));
#else
    CHECK_EQ(static_cast<const char*>("/tmp/orvane-dump-test.txt"), static_cast<const char*>(path));
    CHECK(access(path, F_OK) != 0);
#endif
}
