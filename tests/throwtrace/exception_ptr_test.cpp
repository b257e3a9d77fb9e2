// GCC ABI (MinGW-w64 and Linux): an exception carries the trace of its throw into every
// std::exception_ptr that shares it. Thrown again with std::rethrow_exception, later, on another
// thread, through a promise, std::async or a packaged_task, or out of a nested exception, its
// catch block gets the frames of the first throw; an exception that was never thrown gets null
// or the trace of its own raise, never another exception's.
#include <orvane/stacktrace/throwtrace.h>

#include <stdio.h>

#include <exception>
#include <future>
#include <stdexcept>
#include <thread>

#include "check.h"
#include "frame_search.h"
#include "noinline.h"
#include "threads.h"
#include "throwers.h"

using check::has_call;
using check::has_frame;

namespace {

TEST_FRAME void rethrow_stored(std::exception_ptr p) { std::rethrow_exception(p); }

// The trace a catch block of error_a gets for a rethrow of `p` here: true when it is the first
// throw's (throw_a called from call_a, no rethrow frame).
TEST_FRAME bool rethrow_gets_first_trace(std::exception_ptr p)
{
    try {
        rethrow_stored(p);
    } catch (const error_a&) {
        const void* frames = query();
        return has_call(frames, throw_a, call_a) && !has_frame(frames, rethrow_stored);
    }
    return false;
}

} // namespace

TEST_CASE(stored_exception_thrown_again_later_gets_its_first_trace)
{
    const std::exception_ptr stored = stored_a();
    // Throws in between take the thread's slots; the stored exception keeps its own trace.
    for (int i = 0; i < 3; ++i) {
        try {
            call_b();
        } catch (const error_b&) {
            CHECK(has_call(query(), throw_b, call_b));
        }
        CHECK(rethrow_gets_first_trace(stored));
    }
}

namespace {

struct hop {
    std::exception_ptr stored;
    bool traced;
};

void rethrow_here(hop& h) { h.traced = rethrow_gets_first_trace(h.stored); }

void throw_and_store(hop& h) { h.stored = stored_a(); }

} // namespace

TEST_CASE(exception_thrown_again_on_another_thread_gets_its_first_trace)
{
    // While the first thread's catch block runs, which keeps its own trace.
    try {
        call_a();
    } catch (const error_a&) {
        const void* first = query();
        hop h = {std::current_exception(), false};
        check::run_on_thread(rethrow_here, h);
        CHECK(h.traced);
        CHECK_EQ(first, query());
        CHECK(has_call(first, throw_a, call_a));
    }
    // After it left, a throw of the first thread's own in between.
    {
        hop h = {stored_a(), false};
        try {
            call_b();
        } catch (const error_b&) {
        }
        check::run_on_thread(rethrow_here, h);
        CHECK(h.traced);
    }
    // After the throwing thread ended, with its table.
    {
        hop h = {nullptr, false};
        check::run_on_thread(throw_and_store, h);
        CHECK(h.stored != nullptr);
        CHECK(rethrow_gets_first_trace(h.stored));
    }
}

TEST_CASE(one_exception_thrown_again_on_many_threads_at_once)
{
    const std::exception_ptr stored = stored_a();
    for (int round = 0; round < 20; ++round) {
        hop hops[8];
        for (hop& h : hops)
            h = {stored, false};
        check::run_on_threads(rethrow_here, hops, 8);
        for (const hop& h : hops)
            CHECK(h.traced);
    }
}

namespace {

TEST_FRAME int fail_with_a()
{
    call_a();
    return 0;
}

// future::get() throws the exception that the other thread's task stored.
TEST_FRAME bool get_gets_first_trace(std::future<int>& f)
{
    try {
        f.get();
    } catch (const error_a&) {
        return has_call(query(), throw_a, call_a);
    }
    return false;
}

} // namespace

TEST_CASE(futures_deliver_the_first_trace)
{
    {
        std::promise<int> promise;
        std::future<int> f = promise.get_future();
        std::thread([&promise] {
            try {
                fail_with_a();
            } catch (...) {
                promise.set_exception(std::current_exception());
            }
        }).join();
        CHECK(get_gets_first_trace(f));
    }
    {
        std::future<int> f = std::async(std::launch::async, fail_with_a);
        CHECK(get_gets_first_trace(f));
    }
    {
        std::packaged_task<int()> task(fail_with_a);
        std::future<int> f = task.get_future();
        std::thread(std::move(task)).join();
        CHECK(get_gets_first_trace(f));
    }
}

namespace {

struct inner_error : std::runtime_error {
    inner_error() : std::runtime_error("inner") {}
};
struct outer_error : std::runtime_error {
    outer_error() : std::runtime_error("outer") {}
};
TEST_FRAME void throw_inner() { throw inner_error(); }
TEST_FRAME void nest_in_outer() { std::throw_with_nested(outer_error()); }
TEST_FRAME void throw_nested()
{
    try {
        throw_inner();
    } catch (const inner_error&) {
        nest_in_outer();
    }
}
TEST_FRAME void unwrap(const outer_error& e) { std::rethrow_if_nested(e); }

} // namespace

// The outer exception's trace is that of the std::throw_with_nested call; the inner one, thrown
// again with std::rethrow_if_nested inside the outer catch block, brings the trace of its first
// throw along.
TEST_CASE(nested_exception_thrown_again_gets_its_first_trace)
{
    try {
        throw_nested();
    } catch (const outer_error& e) {
        const void* outer = query();
        // Its caller is not looked for: GCC moves a catch block's code out of its function.
        CHECK(has_frame(outer, nest_in_outer));
        CHECK(!has_frame(outer, throw_inner));
        try {
            unwrap(e);
        } catch (const inner_error&) {
            CHECK(has_frame(query(), throw_inner));
            CHECK(!has_frame(query(), unwrap));
        }
        CHECK_EQ(outer, query());
    }
}

namespace {

// An exception the size of error_a, made without a throw.
std::exception_ptr made_a() { return std::make_exception_ptr(error_a{3}); }

const void* address_of_made(const std::exception_ptr& p)
{
    try {
        std::rethrow_exception(p);
    } catch (const error_a& e) {
        return &e;
    }
    return nullptr;
}

} // namespace

// std::make_exception_ptr makes an exception that was never thrown, where the allocator tends
// to put it: at the address of the last one freed, whose trace the thread may still hold. Its
// raise gets the trace of its own raise, never that one's.
TEST_CASE(exception_never_thrown_gets_no_other_exceptions_trace)
{
    int collisions = 0;
    for (int i = 0; i < 20; ++i) {
        const void* earlier = nullptr;
        try {
            call_a();
        } catch (const error_a& e) {
            earlier = &e;
        }
        const std::exception_ptr made = made_a();
        collisions += address_of_made(made) == earlier;
        try {
            rethrow_stored(made);
        } catch (const error_a& e) {
            CHECK_EQ_U64(3, e.code);
            const void* frames = query();
            CHECK(!has_frame(frames, throw_a));
            CHECK(!frames || has_frame(frames, rethrow_stored));
        }
    }
    printf("  figure: make_exception_ptr at the address of the exception before: %d of 20\n", collisions);
}

#ifndef _WIN32
namespace {

const void* trace_of_object(const void* object) { return orvane_stacktrace_impl_uncaught_exception_stacktrace(object); }

} // namespace

// Linux: the uncaught query takes a thrown object's address and answers the trace that object
// carries, from this thread's newest slot of it; never the trace of an older exception that had
// the same address.
TEST_CASE(uncaught_query_answers_the_trace_the_object_carries)
{
    const void* earlier = nullptr;
    try {
        call_a();
    } catch (const error_a& e) {
        earlier = &e;
        CHECK(has_call(trace_of_object(&e), throw_a, call_a));
    }
    // Made where the one before was, never thrown: no trace of its own, and not that one's.
    const std::exception_ptr made = made_a();
    try {
        std::rethrow_exception(made);
    } catch (const error_a& e) {
        if (&e == earlier)
            CHECK(!has_frame(trace_of_object(&e), throw_a));
    }
    // Thrown, kept, and thrown again here by reference: the slot of that raise shares its trace.
    const std::exception_ptr stored = stored_a();
    try {
        call_b();
    } catch (const error_b&) {
    }
    try {
        rethrow_stored(stored);
    } catch (const error_a& e) {
        CHECK(has_call(trace_of_object(&e), throw_a, call_a));
    }
}
#endif
