// A program built with clang++ -stdlib=libc++: its throws go through libc++abi and LLVM's
// libunwind, whose exception header differs from libstdc++'s before the part they share. The
// library serves it as it serves libstdc++'s programs: the thrower's trace in the catch block,
// through nested catches and `throw;`, carried by std::exception_ptr to another thread, the right
// trace or none when an object takes an earlier one's address, and its memory back where it
// started after many round trips. Runs against the counted copy of the library (the ledger of its
// blocks), with glibc's per-thread caches off and one arena (see CMakeLists.txt), so that a freed
// exception's memory goes to the next exception of its size on any thread.
#include <orvane/stacktrace/throwtrace.h>

#include <exception>

#include "check.h"
#include "frame_search.h"
#include "iat_heap_stubs.h"
#include "noinline.h"
#include "threads.h"
#include "throwers.h"

#ifndef _LIBCPP_VERSION
#error "built with libc++ (clang++ -stdlib=libc++)"
#endif

// ThreadSanitizer's allocator does not follow glibc's tunables: there the addresses are not forced
// onto the earlier object's, and the checks of the trace hold whether they meet or not.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define COLLISIONS_FORCED false
#endif
#endif
#ifndef COLLISIONS_FORCED
#define COLLISIONS_FORCED true
#endif

namespace {

const void* by_object(const void* object)
{
    return orvane_stacktrace_impl_uncaught_exception_stacktrace(object);
}

} // namespace

TEST_CASE(catch_blocks_get_their_throwers_trace)
{
    bool outer_traced = false, inner_traced = false, outer_kept = false, rethrow_kept = false;
    bool by_object_traced = false;
    try {
        try {
            call_a();
        } catch (const error_a& e) {
            const void* outer = query();
            outer_traced = check::has_call(outer, throw_a, call_a);
            by_object_traced = check::has_call(by_object(&e), throw_a, call_a);
            try {
                call_b();
            } catch (const error_b&) {
                inner_traced = check::has_call(query(), throw_b, call_b);
            }
            outer_kept = query() == outer && check::has_call(outer, throw_a, call_a);
            // libc++abi raises `throw;` through _Unwind_RaiseException: a rethrow, no new slot.
            throw;
        }
    } catch (const error_a&) {
        rethrow_kept = check::has_call(query(), throw_a, call_a);
    }
    CHECK(outer_traced);
    CHECK(by_object_traced);
    CHECK(inner_traced);
    CHECK(outer_kept);
    CHECK(rethrow_kept);
    CHECK(query() == nullptr);
}

namespace {

// Counts the destructions of thrown objects: the destructor that lets a carried trace go must
// still run the object's own, once, when the last reference to it goes.
struct counted_error {
    int code;
    static int destroyed;
    ~counted_error() { ++destroyed; }
};
int counted_error::destroyed;

TEST_FRAME void throw_counted() { throw counted_error{4}; }

void keep_counted(std::exception_ptr& kept)
{
    try {
        throw_counted();
    } catch (...) {
        kept = std::current_exception();
    }
}

struct rethrown {
    std::exception_ptr kept;
    bool caught;
    const void* frames[check::frame_buffer_entries];
    const void* trace;  // frames, when the catch block had a trace
};

// Thrown again by reference, then once more by `throw;`, which raises the same dependent
// exception: its mark passes on.
void rethrow_here(rethrown& r)
{
    try {
        try {
            std::rethrow_exception(r.kept);
        } catch (const counted_error&) {
            throw;
        }
    } catch (const counted_error&) {
        r.caught = true;
        if (const void* const* frames = static_cast<const void* const*>(query())) {
            for (size_t i = 0; i < check::frame_buffer_entries && (r.frames[i] = frames[i]); ++i) {
            }
            r.trace = r.frames;
        }
    }
    r.kept = nullptr;
}

} // namespace

TEST_CASE(exception_ptr_carries_the_trace_to_another_thread)
{
    counted_error::destroyed = 0;
    static rethrown r;
    r = {};
    // Thrown on a thread that has ended before another one throws it again.
    check::run_on_thread(keep_counted, r.kept);
    std::exception_ptr copy = r.kept;
    check::run_on_thread(rethrow_here, r);
    CHECK(r.caught);
    CHECK(check::has_frame(r.trace, throw_counted));
    CHECK_EQ(0, counted_error::destroyed);
    // The carried record and the copy's reference stay until the last exception_ptr goes.
    r.kept = copy;
    rethrow_here(r);
    CHECK(check::has_frame(r.trace, throw_counted));
    CHECK_EQ(0, counted_error::destroyed);
    copy = nullptr;
    CHECK_EQ(1, counted_error::destroyed);
}

namespace {

// The size of counted_error and of the int that make_exception_ptr throws, thrown and caught
// first: the next exception of that size takes its memory.
TEST_FRAME void throw_earlier() { throw error_a{1}; }

const void* earlier_object()
{
    try {
        throw_earlier();
    } catch (const error_a& e) {
        return &e;
    }
    return nullptr;
}

void throw_and_keep_elsewhere(std::exception_ptr& kept)
{
    try {
        call_b();
    } catch (...) {
        kept = std::current_exception();
    }
}

void throw_and_drop(std::exception_ptr&)
{
    std::exception_ptr dropped;
    throw_and_keep_elsewhere(dropped);
}

} // namespace

TEST_CASE(an_object_at_an_earlier_address_never_gets_its_trace)
{
    enum class source { exception_ptr_from_thread, make_exception_ptr, capture_off };
    const source sources[] = {source::exception_ptr_from_thread, source::make_exception_ptr,
                              source::capture_off};
    for (source s : sources) {
        const void* earlier = nullptr;
        const void* trace = nullptr;
        const void* object = nullptr;
        const void* object_trace = nullptr;
        try {
            if (s == source::exception_ptr_from_thread) {
                std::exception_ptr kept;
                check::parked_thread<std::exception_ptr> elsewhere(throw_and_drop, throw_and_keep_elsewhere, kept);
                earlier = earlier_object();
                elsewhere.release_and_join();
                std::rethrow_exception(kept);
            }
            earlier = earlier_object();
            if (s == source::make_exception_ptr) {
                std::rethrow_exception(std::make_exception_ptr(error_b{5}));
            } else {
                *capture_switch() = false;
                call_b();
            }
        } catch (const error_b& e) {
            *capture_switch() = true;
            object = &e;
            trace = query();
            object_trace = by_object(&e);
        }
        if (COLLISIONS_FORCED)
            CHECK(object == earlier);
        CHECK(!check::has_frame(trace, throw_earlier));
        CHECK(!check::has_frame(object_trace, throw_earlier));
        if (s == source::exception_ptr_from_thread)
            CHECK(check::has_call(trace, throw_b, call_b));
        if (s == source::capture_off) {
            CHECK(trace == nullptr);
            CHECK(object_trace == nullptr);
        }
    }
}

TEST_CASE(round_trips_leave_the_library_memory_as_they_found_it)
{
    heap_stubs::scope stubs(nullptr);
    // The thread's table and its first record, kept for later throws.
    try {
        call_a();
    } catch (...) {
    }
    const unsigned at_start = heap_stubs::read().live_blocks;
    static rethrown r;
    for (int i = 0; i < 200; ++i) {
        r = {};
        keep_counted(r.kept);
        check::run_on_thread(rethrow_here, r);
        try {
            std::rethrow_exception(std::make_exception_ptr(counted_error{i}));
        } catch (...) {
        }
        if (!CHECK(check::has_frame(r.trace, throw_counted)))
            break;
    }
    const heap_stubs::ledger after = heap_stubs::read();
    CHECK_EQ_U64(at_start, after.live_blocks);
    CHECK_EQ_U64(0, after.foreign_frees);
}
