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
            bool capture;
        };
        records::crafted_throw no_object(nullptr), handled_again(handled), fresh(&new_object);
        turned_away cases[40] = {
            {"no object (plain rethrow)", no_object.record, true},
            {"the handled object again", handled_again.record, true},
            {"capture switched off", fresh.record, false},
        };
        size_t n = 3;
        for (size_t i = 0; i < records::not_a_throw_count && n < 40; ++i)
            cases[n++] = {records::not_a_throw[i].name,
                          records::to_record(records::not_a_throw[i]), true};

        for (size_t i = 0; i < n; ++i) {
            thread_traces& t = seeded::seed("aHcd", handled);
            const snapshot before = take(t);
            t.capture_stacktraces_at_throw = cases[i].capture;
            EXCEPTION_POINTERS pointers = {&cases[i].record, nullptr};
            CHECK_EQ_U64(EXCEPTION_CONTINUE_SEARCH, handle(pointers));
            t.capture_stacktraces_at_throw = true;
            if (!CHECK(same(before, take(t))))
                printf("    record: %s\n", cases[i].name);
        }
    });
    seeded::reset();
}
