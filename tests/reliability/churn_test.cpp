// Thousands of short-lived threads that each throw nested exceptions, check their own traces
// and end: each thread's end gives back every block the library took for it, and the
// process's heaps come back to where they were.
#include <orvane/stacktrace/throwtrace.h>

#include <stdio.h>

#include "check.h"
#include "frame_search.h"
#include "heap_usage.h"
#include "iat_heap_stubs.h"
#include "noinline.h"
#include "run_size.h"
#include "threads.h"

using check::has_call;

namespace {

struct error { int id; };
TEST_FRAME void throw_outer() { throw error{1}; }
TEST_FRAME void call_outer() { throw_outer(); }
TEST_FRAME void throw_inner() { throw error{2}; }
TEST_FRAME void call_inner() { throw_inner(); }

const void* query() { return orvane_stacktrace_impl_current_exception_stacktrace(); }

struct churner {
    bool ok;
};

// Three slots and their buffers for the thread's end to release.
void throw_nested_and_end(churner& c)
{
    c.ok = false;
    try {
        call_outer();
    } catch (const error&) {
        const void* outer = query();
        bool ok = has_call(outer, throw_outer, call_outer);
        try {
            call_inner();
        } catch (const error&) {
            ok = ok && has_call(query(), throw_inner, call_inner);
            try {
                call_outer();
            } catch (const error&) {
                ok = ok && has_call(query(), throw_outer, call_outer);
            }
        }
        c.ok = ok && query() == outer;
    }
}

constexpr unsigned batch = 32;

// Runs `threads` threads, `batch` at a time; the number whose checks failed.
unsigned churn(unsigned threads)
{
    unsigned bad = 0;
    for (unsigned done = 0; done < threads; done += batch) {
        churner c[batch];
        check::run_on_threads(throw_nested_and_end, c, batch);
        for (const churner& one : c)
            bad += !one.ok;
    }
    return bad;
}

} // namespace

TEST_CASE(thread_churn_returns_the_heap_to_its_baseline)
{
    HMODULE library = GetModuleHandleA(ORVANE_THROWTRACE_DLL);
    heap_stubs::scope stubs(library);
    if (!CHECK(stubs.active()))
        return;
    // The first threads fill the system's own caches (thread start-up, the C++ runtime's
    // per-thread state): the baseline is taken after them.
    CHECK_EQ_U64(0, churn(4 * batch));
    const long long baseline = heap_usage::busy_bytes();
    const unsigned threads = run_size::scaled(2048);
    CHECK_EQ_U64(0, churn(threads));
    const long long after = heap_usage::busy_bytes();

    const heap_stubs::ledger left = heap_stubs::read();
    CHECK_EQ_U64(0, left.live_blocks);
    CHECK_EQ_U64(0, left.foreign_frees);
    CHECK(!left.overflow);
    // One thread's table is over 12 KiB: a leak of one table in a hundred threads shows.
    printf("  figure: thread churn, %u threads: heap busy bytes %lld before, %lld after (%+lld)\n",
           threads, baseline, after, after - baseline);
    CHECK(after - baseline < 64 * 1024);
}
