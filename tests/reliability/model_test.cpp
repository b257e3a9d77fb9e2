// Random programs of nested throws, catches, rethrows, throws during unwinding and capture-switch
// changes, every query checked against the table model, and the library's live blocks against
// the model's after every step. Every fourth program also has one of the library's heap calls
// fail. The programs follow from the seed alone: a failure prints the seed, the program and its
// number, and ORVANE_MODEL_SEED=<seed> runs the same programs again (the table carries over from
// one program to the next, so a program is reproduced by running those before it too).
#include <stdio.h>

#include "check.h"
#include "iat_heap_stubs.h"
#include "run_size.h"
#include "scenario.h"
#include "threads.h"

namespace {

struct model_run {
    unsigned long long seed;
    unsigned programs;
    unsigned done;
    unsigned checks;
    unsigned failures_injected;
    char program[512];
    char failure[320];
};

void run_programs(model_run& r)
{
    model::table table;
    for (unsigned i = 0; i < r.programs; ++i) {
        unsigned long long state = r.seed * 1000003 + i;
        scenario::generate(state, r.program, sizeof r.program, 16);
        const unsigned fail_at = i % 4 == 3 ? 1 + (i / 4) % 6 : 0;
        table.heap_calls = 0;
        table.fail_call = fail_at;
        heap_stubs::fail_nth_allocation(fail_at);
        const scenario::outcome o = scenario::run(r.program, table, int(i) * 64, true);
        const unsigned library_calls = heap_stubs::allocations_counted();
        r.failures_injected += fail_at && fail_at <= table.heap_calls;
        heap_stubs::fail_nth_allocation(0);
        table.fail_call = 0;
        r.checks += o.checks;
        if (!o.ok || library_calls != table.heap_calls) {
            if (o.ok)
                snprintf(r.failure, sizeof r.failure, "the library made %u allocating calls, the model %u",
                         library_calls, table.heap_calls);
            else
                snprintf(r.failure, sizeof r.failure, "%s", o.failure);
            return;
        }
        ++r.done;
    }
}

} // namespace

TEST_CASE(random_programs_match_the_table_model)
{
#ifdef _WIN32
    HMODULE library = GetModuleHandleA(ORVANE_THROWTRACE_DLL);
    heap_stubs::scope stubs(library);
#else
    heap_stubs::scope stubs(nullptr);
#endif
    if (!CHECK(stubs.active()))
        return;
    model_run r = {};
    r.seed = run_size::from_environment("ORVANE_MODEL_SEED", 20240611);
    r.programs = run_size::scaled(2000);
    // A thread of its own: its table starts empty, as the model's does, and its end frees it.
    check::run_on_thread(run_programs, r);
    printf("  figure: model test, seed %llu: %u of %u programs, %u checks, %u heap failures\n",
           r.seed, r.done, r.programs, r.checks, r.failures_injected);
    if (!CHECK_EQ_U64(r.programs, r.done))
        printf("  seed %llu, program %u (heap call %u fails): %s\n    %s\n", r.seed, r.done,
               r.done % 4 == 3 ? 1 + (r.done / 4) % 6 : 0, r.program, r.failure);
    const heap_stubs::ledger after = heap_stubs::read();
    CHECK_EQ_U64(0, after.live_blocks);
    CHECK_EQ_U64(0, after.foreign_frees);
}
