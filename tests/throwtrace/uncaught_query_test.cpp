// The query for reporters of uncaught exceptions: asked with the record that a dispatch hands
// over (here from a vectored handler behind the library's, where an unhandled-exception filter
// would stand), or with no record for the thread's newest throw (more in newest_throw_test.cpp).
// The right trace or none.
#include <orvane/stacktrace/throwtrace.h>

#include <stdio.h>
#include <windows.h>

#include "check.h"
#include "frame_search.h"
#include "noinline.h"
#include "records.h"
#include "throwers.h"

using check::has_call;

namespace {

const void* uncaught(const void* record) { return orvane_stacktrace_impl_uncaught_exception_stacktrace(record); }

// What the observer saw during the last C++ throw's dispatch.
struct seen_at_dispatch {
    EXCEPTION_RECORD record;  // a copy: the query reads nothing beyond it
    const void* by_record;
    const void* newest;
};
bool observing;
seen_at_dispatch seen;
const records::crafted_throw* raising;  // a hand-made throw, ended here

LONG CALLBACK observer(EXCEPTION_POINTERS* pointers)
{
    if (raising && pointers->ExceptionRecord->ExceptionInformation[0] ==
                       raising->record.ExceptionInformation[0]) {
        seen.newest = uncaught(nullptr);
        return EXCEPTION_CONTINUE_EXECUTION;
    }
    if (observing && pointers->ExceptionRecord->ExceptionCode == records::cxx_code) {
        seen.record = *pointers->ExceptionRecord;
        seen.by_record = uncaught(pointers->ExceptionRecord);
        seen.newest = uncaught(nullptr);
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

struct observed {
    observed() { observing = true; seen = {}; }
    ~observed() { observing = false; }
};

TEST_FRAME void raise(const records::crafted_throw& t)
{
    raising = &t;
    RaiseException(t.record.ExceptionCode, t.record.ExceptionFlags, t.record.NumberParameters,
                   t.record.ExceptionInformation);
    raising = nullptr;
}

TEST_FRAME void rethrow_handled() { throw; }

} // namespace

TEST_CASE(record_at_dispatch_gives_its_throws_trace)
{
    observed on;
    try {
        call_a();
    } catch (const error_a&) {
        CHECK(has_call(seen.by_record, throw_a, call_a));
        CHECK_EQ(seen.by_record, seen.newest);
        // The trace that the catch block gets, too.
        CHECK_EQ(query(), seen.by_record);
    }
}

// Inside A's catch block, B is thrown and caught: the newest throw is B's, and A's record still
// finds A's own slot below it, never the newer one.
TEST_CASE(older_record_finds_its_own_slot_not_the_newest)
{
    observed on;
    try {
        call_a();
    } catch (const error_a&) {
        const EXCEPTION_RECORD a_record = seen.record;
        const void* a_trace = seen.by_record;
        try {
            call_b();
        } catch (const error_b&) {
            CHECK(has_call(seen.by_record, throw_b, call_b));
            CHECK_EQ(seen.by_record, seen.newest);
            CHECK_EQ(a_trace, uncaught(&a_record));
            CHECK(has_call(uncaught(&a_record), throw_a, call_a));
        }
    }
}

// `throw;` raises a record of its own (on the MSVC ABI with no object): it answers for the
// exception it rethrows.
TEST_CASE(rethrow_record_gives_the_rethrown_exceptions_trace)
{
    const void* first = nullptr;
    try {
        try {
            call_a();
        } catch (const error_a&) {
            first = query();
            observed on;
            rethrow_handled();
        }
    } catch (const error_a&) {
        CHECK(first != nullptr);
        CHECK_EQ(first, seen.by_record);
        CHECK(check::frame_index(seen.by_record, rethrow_handled) == check::no_frame);
    }
}

// The same object thrown again with capture off reuses the slot and its buffer, which still
// holds the earlier throw's frames: both ways of asking must answer null, not those frames.
TEST_CASE(untraced_slot_of_the_same_object_answers_null)
{
    static int object;
    records::crafted_throw traced(&object);
    raise(traced);
    CHECK(uncaught(&traced.record) != nullptr);
    // Asked during the dispatch, where the throw is under way.
    CHECK(check::frame_index(seen.newest, raise) != check::no_frame);

    records::crafted_throw untraced(&object);
    *capture_switch() = false;
    raise(untraced);
    *capture_switch() = true;
    CHECK(uncaught(&untraced.record) == nullptr);
    CHECK(uncaught(&traced.record) == nullptr);
    CHECK(seen.newest == nullptr);
}

TEST_CASE(object_never_thrown_answers_null)
{
    try {
        call_a();
    } catch (const error_a&) {
        static int other;
        records::crafted_throw never(&other);
        CHECK(uncaught(&never.record) == nullptr);
    }
}

TEST_CASE(records_that_are_no_cxx_throw_answer_null)
{
    // The thread has a recorded throw: a record that matched nothing would still find null,
    // but one taken for a throw would find that one.
    try {
        call_a();
    } catch (const error_a&) {
        CHECK(query() != nullptr);
        for (size_t i = 0; i < records::not_a_throw_count; ++i) {
            const EXCEPTION_RECORD record = records::to_record(records::not_a_throw[i]);
            if (!CHECK(uncaught(&record) == nullptr))
                printf("  record: %s\n", records::not_a_throw[i].name);
        }
    }
}

static const bool observer_added = AddVectoredExceptionHandler(0, observer) != nullptr;
