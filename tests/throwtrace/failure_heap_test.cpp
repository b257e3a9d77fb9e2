// When the process heap refuses the throw library memory, only the exception being thrown loses
// its trace: the one being handled keeps its own, later throws are recorded again, and every
// block is freed by the thread's end. The refusals come from stubs in the library's import
// table; each scenario runs on a thread of its own, whose exit releases its table.
#include <orvane/stacktrace/throwtrace.h>
#include <stdio.h>

#include "check.h"
#include "frame_search.h"
#include "iat_heap_stubs.h"
#include "noinline.h"

namespace {

struct error { int id; };
TEST_FRAME void throw_outer() { throw error{1}; }
TEST_FRAME void throw_inner() { throw error{2}; }
TEST_FRAME void throw_innermost() { throw error{3}; }

const void* trace() { return orvane_stacktrace_impl_current_exception_stacktrace(); }

DWORD WINAPI thread_main(void* body)
{
    reinterpret_cast<void (*)()>(body)();
    return 0;
}

// Runs `body` on a new thread with the library's heap imports stubbed, then checks that the
// thread's end freed every block and that the imports are the system's again.
void run_with_stubs(void (*body)())
{
    HMODULE library = GetModuleHandleA(ORVANE_THROWTRACE_DLL);
    void** entry = iat::find_entry(library, "kernel32.dll", "HeapAlloc");
    CHECK(entry != nullptr);
    if (!entry)
        return;
    void* const system_alloc = *entry;
    {
        heap_stubs::scope stubs(library);
        CHECK(stubs.active());
        if (!stubs.active())
            return;
        HANDLE thread = CreateThread(nullptr, 0, thread_main, reinterpret_cast<void*>(body), 0, nullptr);
        CHECK(thread != nullptr);
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);

        const heap_stubs::ledger after = heap_stubs::read();
        CHECK(!heap_stubs::failure_pending());
        CHECK_EQ_U64(0, after.live_blocks);
        CHECK_EQ_U64(0, after.foreign_frees);
        CHECK(!after.overflow);
    }
    CHECK_EQ(system_alloc, *entry);
}

} // namespace

TEST_CASE(frame_buffer_refused_leaves_a_live_slot_without_trace)
{
    run_with_stubs([] {
        heap_stubs::fail_next(heap_stubs::call::plain_alloc, heap_stubs::record_bytes);
        try {
            throw_outer();
        } catch (const error&) {
            CHECK(!heap_stubs::failure_pending());
            CHECK(trace() == nullptr);
            CHECK_EQ_U64(0, heap_stubs::read().live_records);
            try {
                throw_inner();
            } catch (const error&) {
                CHECK(check::has_frame(trace(), throw_inner));
                // Two slots: the outer exception's slot is live although it has no buffer.
                CHECK_EQ_U64(2 * 16, heap_stubs::read().live_zeroed_bytes);
            }
            CHECK(trace() == nullptr);
        }
        try {
            throw_outer();
        } catch (const error&) {
            CHECK(check::has_frame(trace(), throw_outer));
        }
    });
}

namespace {

// A resize that would add a slot fails at a given nesting depth of captured exceptions.
struct growth_case {
    const char* name;
    int depth;
    heap_stubs::call resize;
};
const growth_case growth_cases[] = {
    {"first capture of the thread", 0, heap_stubs::call::zeroed_alloc},
    {"inside one catch block", 1, heap_stubs::call::realloc},
    {"inside three nested catch blocks", 3, heap_stubs::call::realloc},
};
const growth_case* current_growth;

void nest_then_refuse_growth(int depth)
{
    if (depth == 0) {
        // The thread's table itself is made by its first touch; what is refused here is its
        // slot array.
        (void)trace();
        const heap_stubs::ledger before = heap_stubs::read();
        heap_stubs::fail_next(current_growth->resize);
        try {
            throw_inner();
        } catch (const error&) {
            CHECK(!heap_stubs::failure_pending());
            CHECK(trace() == nullptr);
            const heap_stubs::ledger during = heap_stubs::read();
            CHECK_EQ_U64(before.live_blocks, during.live_blocks);
            CHECK_EQ_U64(before.live_zeroed_bytes, during.live_zeroed_bytes);
        }
        try {
            throw_inner();
        } catch (const error&) {
            CHECK(check::has_frame(trace(), throw_inner));
        }
        return;
    }
    try {
        throw_outer();
    } catch (const error&) {
        const void* mine = trace();
        CHECK(check::has_frame(mine, throw_outer));
        nest_then_refuse_growth(depth - 1);
        CHECK_EQ(mine, trace());
        CHECK(check::has_frame(mine, throw_outer));
    }
}

} // namespace

TEST_CASE(resize_refused_for_a_new_slot_leaves_the_table_unchanged)
{
    for (const growth_case& c : growth_cases) {
        printf("  case: %s\n", c.name);
        current_growth = &c;
        run_with_stubs([] { nest_then_refuse_growth(current_growth->depth); });
    }
}

TEST_CASE(resize_refused_inside_the_table_drops_that_slot)
{
    run_with_stubs([] {
        try {
            throw_outer();
        } catch (const error&) {
            const void* outer = trace();
            // Slots 1 and 2, handled and left behind with their buffers.
            try {
                throw_inner();
            } catch (const error&) {
                try {
                    throw_innermost();
                } catch (const error&) {
                }
            }
            CHECK_EQ_U64(3, heap_stubs::read().live_records);

            heap_stubs::fail_next(heap_stubs::call::realloc);
            try {
                throw_inner();
            } catch (const error&) {
                CHECK(!heap_stubs::failure_pending());
                CHECK(trace() == nullptr);
                // Slot 2 was trimmed and slot 1, meant for this throw, dropped.
                CHECK_EQ_U64(1, heap_stubs::read().live_records);
            }
            CHECK_EQ(outer, trace());
            CHECK(check::has_frame(outer, throw_outer));

            try {
                throw_inner();
            } catch (const error&) {
                CHECK(check::has_frame(trace(), throw_inner));
                CHECK_EQ_U64(2, heap_stubs::read().live_records);
            }
            CHECK_EQ(outer, trace());
        }
    });
}

// The thread's table is its first block: without it the thread goes on, its exceptions are
// dispatched as ever, and the next touch tries again.
TEST_CASE(no_memory_for_a_threads_table_leaves_only_that_throw_without_a_trace)
{
    run_with_stubs([] {
        heap_stubs::fail_nth_allocation(1);
        try {
            throw_outer();
        } catch (const error&) {
            CHECK(!heap_stubs::failure_pending());
            CHECK(trace() == nullptr);
        }
        try {
            throw_inner();
        } catch (const error&) {
            CHECK(check::has_frame(trace(), throw_inner));
        }
    });
    run_with_stubs([] {
        heap_stubs::fail_nth_allocation(1);
        bool* refused = orvane_stacktrace_impl_ref_capture_stacktraces_at_throw();
        CHECK(!heap_stubs::failure_pending());
        CHECK(refused != nullptr);
        bool* switch_of_table = orvane_stacktrace_impl_ref_capture_stacktraces_at_throw();
        CHECK(switch_of_table != nullptr && *switch_of_table);
        try {
            throw_outer();
        } catch (const error&) {
            CHECK(check::has_frame(trace(), throw_outer));
        }
    });
}
