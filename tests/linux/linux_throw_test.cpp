// What is particular to the Linux library: the throws of libstdc++ itself, the table's release at
// thread exit, a throw later in that exit, and heap failures at the hook. Runs against the
// counted copy of the library, so the ledger shows every block it holds.
#include <orvane/stacktrace/throwtrace.h>

#include <errno.h>
#include <pthread.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "check.h"
#include "frame_search.h"
#include "iat_heap_stubs.h"
#include "noinline.h"
#include "threads.h"
#include "throwers.h"

namespace {

TEST_FRAME int vector_at()
{
    std::vector<int> v(3);
    return v.at(7);
}
TEST_FRAME int string_to_int() { return std::stoi("not a number"); }
TEST_FRAME int substring() { return int(std::string("abc").substr(9).size()); }

volatile int sink;

} // namespace

TEST_CASE(throws_inside_the_cxx_runtime_are_recorded)
{
    int (*const callers[])() = {vector_at, string_to_int, substring};
    for (auto caller : callers) {
        const void* frames = nullptr;
        try {
            sink = caller();
        } catch (const std::exception&) {
            frames = query();
        }
        // The throwing function is libstdc++'s; the caller is one of the next frames.
        CHECK(check::has_frame(frames, caller));
        CHECK(frames && check::frame_index(frames, caller) < 4);
    }
}

namespace {

struct nested_result {
    bool outer_kept;
    bool inner_traced;
};

void throw_nested(nested_result& r)
{
    try {
        call_a();
    } catch (const error_a&) {
        const void* outer = query();
        try {
            call_b();
        } catch (const error_b&) {
            r.inner_traced = check::has_call(query(), throw_b, call_b);
        }
        r.outer_kept = outer == query() && check::has_call(outer, throw_a, call_a);
    }
}

} // namespace

TEST_CASE(thread_exit_releases_the_table)
{
    heap_stubs::scope stubs(nullptr);
    nested_result results[16] = {};
    check::run_on_threads(throw_nested, results, 16);
    for (const nested_result& r : results) {
        CHECK(r.outer_kept);
        CHECK(r.inner_traced);
    }
    const heap_stubs::ledger after = heap_stubs::read();
    CHECK_EQ_U64(0, after.live_blocks);
    CHECK_EQ_U64(0, after.foreign_frees);
}

namespace {

// A key made after the library's: its destructor runs after the library released the table.
pthread_key_t late_key;

struct late_throw {
    bool caught;
    bool traced;
};

void throw_at_exit(void* argument)
{
    late_throw& r = *static_cast<late_throw*>(argument);
    try {
        call_a();
    } catch (const error_a&) {
        r.caught = true;
        r.traced = query() != nullptr;
    }
}

void arm_late_throw(late_throw& r)
{
    // A table first, so that the exit has one to release.
    try {
        call_b();
    } catch (const error_b&) {
    }
    pthread_setspecific(late_key, &r);
}

} // namespace

TEST_CASE(throw_after_the_table_is_released_makes_none)
{
    CHECK(pthread_key_create(&late_key, throw_at_exit) == 0);
    heap_stubs::scope stubs(nullptr);
    late_throw r = {};
    check::run_on_thread(arm_late_throw, r);
    CHECK(r.caught);
    CHECK(!r.traced);
    CHECK_EQ_U64(0, heap_stubs::read().live_blocks);
    pthread_key_delete(late_key);
}

namespace {

struct failure_case {
    heap_stubs::call kind;
    size_t bytes;
    bool caught;
    bool traced;
    bool errno_kept;
    bool next_traced;
};

// On a thread of its own: the table starts empty, so the first throw makes every block.
void throw_with_failure(failure_case& c)
{
    // The table itself, made before the failure is armed except where it is the one that fails.
    if (c.kind != heap_stubs::call::plain_alloc || c.bytes == heap_stubs::record_bytes)
        *capture_switch() = true;
    heap_stubs::fail_next(c.kind, c.bytes);
    errno = 1234;
    try {
        call_a();
    } catch (const error_a&) {
        c.caught = true;
        c.errno_kept = errno == 1234;
        c.traced = query() != nullptr;
    } catch (...) {
    }
    try {
        call_b();
    } catch (const error_b&) {
        c.next_traced = check::has_call(query(), throw_b, call_b);
    }
}

} // namespace

TEST_CASE(heap_failure_at_a_throw_leaves_that_exception_without_a_trace)
{
    heap_stubs::scope stubs(nullptr);
    failure_case cases[] = {
        {heap_stubs::call::plain_alloc, heap_stubs::record_bytes, false, true, false, false},  // the trace record
        {heap_stubs::call::zeroed_alloc, 0, false, true, false, false},    // the slot array
        {heap_stubs::call::plain_alloc, 16, false, true, false, false},    // the table
    };
    for (failure_case& c : cases) {
        check::run_on_thread(throw_with_failure, c);
        CHECK(c.caught);
        CHECK(!c.traced);
        CHECK(c.errno_kept);
        CHECK(c.next_traced);
        CHECK(!heap_stubs::failure_pending());
    }
    CHECK_EQ_U64(0, heap_stubs::read().live_blocks);
}
