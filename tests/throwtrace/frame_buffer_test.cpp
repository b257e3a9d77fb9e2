// The fill of a frame buffer: capacity from whole 8-byte entries, one entry kept for the null
// end, nothing written past it, and one frame more skipped than asked for.
#include <string.h>

#include <orvane/stacktrace/frames.h>

#include "check.h"
#include "frame_buffer.h"
#include "frame_search.h"
#include "noinline.h"

using orvane::stacktrace::detail::this_thread_frames;
using orvane::stacktrace::impl::frames_to_memory;
using orvane::stacktrace::impl::frames_to_memory_impl;

namespace {

constexpr unsigned char fill_byte = 0xA5;
constexpr size_t block_bytes = 4096 + 64;

struct block {
    alignas(8) unsigned char bytes[block_bytes];
    block() { memset(bytes, fill_byte, sizeof bytes); }
    const void* entry(size_t i) const
    {
        const void* e;
        memcpy(&e, bytes + 8 * i, sizeof e);
        return e;
    }
    bool untouched_from(size_t offset) const
    {
        for (size_t i = offset; i < block_bytes; ++i)
            if (bytes[i] != fill_byte)
                return false;
        return true;
    }
};

// Fills at the bottom of `depth` nested calls of its own, so that the stack is deep enough.
TEST_FRAME uint64_t fill_at_depth(int depth, block& b, uint64_t size, uint64_t skip)
{
    if (depth > 0)
        return fill_at_depth(depth - 1, b, size, skip);
    return frames_to_memory_impl(b.bytes, size, skip);
}

} // namespace

TEST_CASE(blocks_below_one_entry_are_refused_untouched)
{
    for (uint64_t size = 0; size < 8; ++size) {
        block b;
        CHECK_EQ_U64(0, frames_to_memory_impl(b.bytes, size, 0));
        CHECK(b.untouched_from(0));
    }
}

TEST_CASE(one_entry_block_gets_only_the_terminator)
{
    for (uint64_t size = 8; size < 16; ++size) {
        block b;
        CHECK_EQ_U64(1, frames_to_memory_impl(b.bytes, size, 0));
        CHECK(b.entry(0) == nullptr);
        CHECK(b.untouched_from(8));
    }
}

TEST_CASE(full_buffer_ends_at_entry_511)
{
    // 600 frames deep: more than fit. 4 bytes beyond the last whole entry are never written.
    const uint64_t sizes[] = {4096, 4100, 4103};
    for (uint64_t size : sizes) {
        block b;
        CHECK_EQ_U64(512, fill_at_depth(600, b, size, 0));
        CHECK_EQ_U64(511, check::frame_count(b.bytes));
        CHECK(b.untouched_from(4096));
    }
}

TEST_CASE(shallow_trace_ends_right_after_its_frames)
{
    // The terminator goes right after what collect delivered. (Under Wine the walk can go on
    // past the thread's start routine, with a null among those last entries: a reader may
    // stop before the terminator, never after it.)
    block b;
    const uint64_t n = fill_at_depth(3, b, 4096, 0);
    CHECK(n > 4 && n < 512);
    CHECK(b.entry(n - 1) == nullptr);
    CHECK(check::frame_count(b.bytes) <= n - 1);
    CHECK(b.untouched_from(8 * n));
    const size_t at = check::frame_index(b.bytes, fill_at_depth);
    CHECK(at != check::no_frame);
    // The four nested calls, innermost first.
    const void* start = check::function_start(reinterpret_cast<const void*>(fill_at_depth));
    for (size_t k = 0; k < 4 && at + k < n; ++k)
        CHECK_EQ(start, check::function_of(b.entry(at + k)));
}

TEST_CASE(skip_past_the_outermost_frame_leaves_only_the_terminator)
{
    const uint64_t skips[] = {5000, 0xfffffffe};
    for (uint64_t skip : skips) {
        block b;
        CHECK_EQ_U64(1, frames_to_memory_impl(b.bytes, 4096, skip));
        CHECK(b.entry(0) == nullptr);
        CHECK(b.untouched_from(8));
    }
}

namespace {
struct skip_pair {
    const void* direct[64];
    uint64_t direct_count;
    block filled;
    uint64_t filled_count;
};
TEST_FRAME void fill_and_collect(skip_pair& p, uint64_t skip)
{
    p.direct_count = this_thread_frames::collect(p.direct, 64, skip + 1);
    p.filled_count = frames_to_memory(skip, p.filled.bytes, 65 * 8);
}
TEST_FRAME void skip_caller(skip_pair& p, uint64_t skip) { fill_and_collect(p, skip); }
} // namespace

TEST_CASE(fill_skips_one_frame_more_than_asked)
{
    // The fill is folded into its caller, so from the same function it records what collect
    // records with one more frame skipped.
    for (uint64_t skip = 1; skip <= 3; ++skip) {
        skip_pair p;
        skip_caller(p, skip);
        CHECK(p.direct_count > 0);
        CHECK_EQ_U64(p.direct_count + 1, p.filled_count);
        for (uint64_t i = 0; i < p.direct_count; ++i)
            CHECK_EQ(p.direct[i], p.filled.entry(i));
        CHECK(p.filled.entry(p.direct_count) == nullptr);
    }
}

TEST_CASE(refill_with_a_shorter_trace_ends_at_its_own_terminator)
{
    block b;
    const uint64_t deep = fill_at_depth(40, b, 4096, 0);
    const void* old_tail[16];
    for (size_t i = 0; i < 16; ++i)
        old_tail[i] = b.entry(deep - 17 + i);
    const uint64_t shallow = fill_at_depth(0, b, 4096, 0);
    CHECK(shallow + 30 < deep);
    CHECK(b.entry(shallow - 1) == nullptr);
    CHECK(check::frame_count(b.bytes) <= shallow - 1);
    CHECK(check::frame_index(b.bytes, fill_at_depth) != check::no_frame);
    // Entries of the longer trace after the new terminator are left as they were.
    for (size_t i = 0; i < 16; ++i)
        CHECK_EQ(old_tail[i], b.entry(deep - 17 + i));
}
