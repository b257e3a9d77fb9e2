// The handler's update of the thread's table, driven by calling it with made-up throw records
// on a table set up by hand: which slot a new throw takes, what stays, what is cut off, and
// which records leave the table exactly as it was.
#include <stdio.h>

#include "check.h"
#include "frame_search.h"
#include "handling.h"
#include "records.h"
#include "seeded_table.h"
#include "throw_handler.h"

using namespace orvane::stacktrace::impl;

namespace {

struct snapshot {
    uint32_t count;
    trace_slot* slots;
    trace_slot slot[8];
    const void* first_frame[8];
};

snapshot take(const thread_traces& t)
{
    snapshot s{t.count, t.slots, {}, {}};
    for (uint32_t i = 0; i < t.count && i < 8; ++i) {
        s.slot[i] = t.slots[i];
        s.first_frame[i] = t.slots[i].frames ? t.slots[i].frames[0] : nullptr;
    }
    return s;
}

bool same(const snapshot& a, const snapshot& b)
{
    if (a.count != b.count || a.slots != b.slots)
        return false;
    for (uint32_t i = 0; i < a.count && i < 8; ++i)
        if (a.slot[i].thrown_object != b.slot[i].thrown_object ||
            a.slot[i].frames != b.slot[i].frames || a.first_frame[i] != b.first_frame[i])
            return false;
    return true;
}

const void* as_address(const void* const* p) { return p; }

LONG handle(EXCEPTION_POINTERS& pointers) { return vectored_throw_handler(&pointers); }

const int new_object = 0;

} // namespace

TEST_CASE(new_throw_takes_the_slot_after_the_handled_exceptions_slot)
{
    struct {
        const char* layout;
        bool inside_catch;
        uint32_t index;  // the new throw's slot; the table ends there
    } cases[] = {
        {"", false, 0},      // first capture on the thread
        {"abc", false, 0},   // nothing handled: restart at 0, reusing its buffer
        {"abc", true, 0},    // the handled exception has no slot
        {"Hbc", true, 1},    // inside the catch block of slot 0: slot 1's buffer reused
        {"abH", true, 3},    // the table grows by one
        {"aHcHe", true, 4},  // the newest slot of the handled object counts
        {"H0c", true, 1},    // a slot without a buffer gets one
    };
    for (const auto& c : cases) {
        handling::run(c.inside_catch, [&](const void* handled) {
            thread_traces& t = seeded::seed(c.layout, handled);
            const snapshot before = take(t);
            const bool reused = c.index < before.count && before.slot[c.index].frames;
            records::crafted_throw fresh(&new_object);
            CHECK_EQ_U64(EXCEPTION_CONTINUE_SEARCH, handle(fresh.pointers));
            HANDLE heap = GetProcessHeap();

            bool ok = CHECK_EQ_U64(c.index + 1, t.count);
            ok &= CHECK_EQ_U64((c.index + 1) * sizeof(trace_slot), HeapSize(heap, 0, t.slots));
            // The slots below stay as they were.
            const snapshot after = take(t);
            for (uint32_t i = 0; i < c.index; ++i) {
                ok &= CHECK_EQ_U64(before.slot[i].thrown_object, after.slot[i].thrown_object);
                ok &= CHECK_EQ(as_address(before.slot[i].frames), as_address(after.slot[i].frames));
                ok &= CHECK_EQ(before.first_frame[i], after.first_frame[i]);
            }
            // The new slot: the object, and its buffer (the old one, if any) filled anew.
            const trace_slot& taken = t.slots[c.index];
            ok &= CHECK_EQ_U64(reinterpret_cast<uint64_t>(&new_object), taken.thrown_object);
            ok &= CHECK(taken.frames != nullptr);
            if (reused) {
                ok &= CHECK_EQ(as_address(before.slot[c.index].frames), as_address(taken.frames));
                ok &= CHECK(taken.frames[0] != before.first_frame[c.index]);
            }
            if (taken.frames)
                ok &= CHECK(check::frame_count(taken.frames) != check::no_frame);
            // The slots cut off have given their buffers back to the heap (checked only when
            // no new buffer was allocated, which could take one of those blocks again).
            for (uint32_t i = c.index + 1; reused && i < before.count; ++i)
                if (before.slot[i].frames)
                    ok &= CHECK(!HeapValidate(heap, 0, before.slot[i].frames));
            if (!ok)
                printf("    layout \"%s\", %s\n", c.layout, c.inside_catch ? "in catch" : "outside");
        });
    }
    seeded::reset();
}

TEST_CASE(records_that_take_no_slot_leave_the_table_as_it_was)
{
    // Every record is dispatched inside the catch block of the exception in slot 1: taken for
    // a new throw, it would go to slot 2 and cut off slot 3.
    handling::run(true, [](const void* handled) {
        struct turned_away {
            const char* name;
            EXCEPTION_RECORD record;
        };
        records::crafted_throw no_object(nullptr), handled_again(handled);
        turned_away cases[40] = {
            {"no object (plain rethrow)", no_object.record},
            {"the handled object again", handled_again.record},
        };
        size_t n = 2;
        for (size_t i = 0; i < records::not_a_throw_count && n < 40; ++i)
            cases[n++] = {records::not_a_throw[i].name,
                          records::to_record(records::not_a_throw[i])};

        for (size_t i = 0; i < n; ++i) {
            thread_traces& t = seeded::seed("aHcd", handled);
            const snapshot before = take(t);
            CONTEXT context = {};
            EXCEPTION_POINTERS pointers = {&cases[i].record, &context};
            CHECK_EQ_U64(EXCEPTION_CONTINUE_SEARCH, handle(pointers));
            if (!CHECK(same(before, take(t))))
                printf("    record: %s\n", cases[i].name);
        }
    });
    seeded::reset();
}

TEST_CASE(throw_with_capture_off_takes_its_slot_without_a_trace)
{
    struct {
        const char* layout;
        bool inside_catch;
        uint32_t index;
    } cases[] = {
        {"", false, 0},     // no buffer to keep: none is allocated
        {"abc", false, 0},  // slot 0 keeps its buffer, the others are cut off
        {"Hbc", true, 1},   // inside the catch block of slot 0
        {"H0c", true, 1},
    };
    for (const auto& c : cases) {
        handling::run(c.inside_catch, [&](const void* handled) {
            thread_traces& t = seeded::seed(c.layout, handled);
            const snapshot before = take(t);
            records::crafted_throw fresh(&new_object);
            t.capture_stacktraces_at_throw = false;
            handle(fresh.pointers);
            t.capture_stacktraces_at_throw = true;

            bool ok = CHECK_EQ_U64(c.index + 1, t.count);
            const trace_slot& taken = t.slots[c.index];
            ok &= CHECK_EQ_U64(reinterpret_cast<uint64_t>(&new_object), taken.thrown_object);
            ok &= CHECK(slot_trace(taken) == nullptr);
            // The buffer stays with the slot, untouched: nothing was walked.
            const void* const* kept = c.index < before.count ? before.slot[c.index].frames : nullptr;
            ok &= CHECK_EQ(as_address(kept), as_address(slot_buffer(taken)));
            if (kept)
                ok &= CHECK_EQ(before.first_frame[c.index], slot_buffer(taken)[0]);
            // The next captured throw at that depth fills the same buffer and has its trace.
            handle(fresh.pointers);
            ok &= CHECK(slot_trace(t.slots[c.index]) != nullptr);
            if (kept)
                ok &= CHECK_EQ(as_address(kept), as_address(slot_trace(t.slots[c.index])));
            if (!ok)
                printf("    layout \"%s\", %s\n", c.layout, c.inside_catch ? "in catch" : "outside");
        });
    }
    seeded::reset();
}
