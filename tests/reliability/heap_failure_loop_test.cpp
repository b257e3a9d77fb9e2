// One nested program run again and again, each time with the library's k-th heap call made to
// fail, for every k the program reaches: only the exception whose capture failed goes without
// a trace (or, where the table itself failed, the thread goes without one until its next touch),
// the handled ones keep theirs, the library's live blocks match the model's after every step,
// and the thread's end gives every block back.
#include <stdio.h>

#include "check.h"
#include "iat_heap_stubs.h"
#include "scenario.h"
#include "threads.h"

namespace {

// The table itself, made by a switch call (the first call: when it fails, the switch written is
// a dummy and the table made at the next touch has capture on), the first slot array, a throw
// with capture off and no buffer, growths at depths 1 to 3, buffers for new slots, a shrink for
// a slot inside the table (after the depth-3 nesting), throws that escape their catch block,
// throws with capture off into a slot with a buffer and one without, throws at the depth of the
// last one (no call for the array), throws during unwinding, also nested, that grow the table
// above the exception in flight, and a restart at slot 0 under a catch block whose exception
// has no slot.
const char* const program = "0T().1T(T(T().).T()rT(T().)n0T(1T().).T().U(T(T().).U(T().)T().)T().).T(T().).0T().T(1T().).";

struct attempt {
    unsigned fail_at;
    unsigned model_calls;
    unsigned library_calls;
    bool failure_left;
    scenario::outcome outcome;
};

void run_failing(attempt& a)
{
    model::table table;
    table.fail_call = a.fail_at;
    heap_stubs::fail_nth_allocation(a.fail_at);
    a.outcome = scenario::run(program, table, 0, true);
    a.model_calls = table.heap_calls;
    a.library_calls = heap_stubs::allocations_counted();
    a.failure_left = heap_stubs::failure_pending();
    heap_stubs::fail_nth_allocation(0);
}

} // namespace

TEST_CASE(each_heap_call_of_a_nested_program_fails_in_turn)
{
    HMODULE library = GetModuleHandleA(ORVANE_THROWTRACE_DLL);
    heap_stubs::scope stubs(library);
    if (!CHECK(stubs.active()))
        return;
    unsigned calls = 0;
    for (unsigned k = 0; k == 0 || k <= calls; ++k) {
        attempt a = {k, 0, 0, false, {}};
        check::run_on_thread(run_failing, a);
        if (k == 0)
            calls = a.model_calls;
        bool ok = CHECK(a.outcome.ok);
        ok &= CHECK_EQ_U64(a.model_calls, a.library_calls);
        ok &= CHECK(!a.failure_left);
        const heap_stubs::ledger after = heap_stubs::read();
        ok &= CHECK_EQ_U64(0, after.live_blocks);
        ok &= CHECK_EQ_U64(0, after.foreign_frees);
        if (!ok)
            printf("    call %u of %u fails: %s\n", k, calls, a.outcome.failure);
    }
    CHECK(calls >= 10);
    printf("  figure: heap failure loop: each of %u allocating calls failed in turn\n", calls);
}
