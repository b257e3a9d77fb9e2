// Exceptions that are no C++ throw, including near misses of the C++ throw record, pass the
// library's handler without touching the thread's traces, and reach the handlers after it.
#include <orvane/stacktrace/throwtrace.h>

#include <stdio.h>
#include <windows.h>

#include "check.h"
#include "frame_search.h"
#include "noinline.h"
#include "throwers.h"
#include "records.h"

using check::has_call;

namespace {

// Behind the library's handler in the chain: ends the dispatch of the records raised here,
// so that no frame-based handler ever sees them, and notes what reached it.
const records::row* raising;
int reached;
LONG CALLBACK resume_after_raise(EXCEPTION_POINTERS* pointers)
{
    const EXCEPTION_RECORD& r = *pointers->ExceptionRecord;
    if (!raising || r.ExceptionCode != raising->code || r.NumberParameters != raising->count)
        return EXCEPTION_CONTINUE_SEARCH;
    for (DWORD i = 0; i < r.NumberParameters; ++i)
        if (r.ExceptionInformation[i] != raising->params[i])
            return EXCEPTION_CONTINUE_SEARCH;
    ++reached;
    return EXCEPTION_CONTINUE_EXECUTION;
}

TEST_FRAME void raise(const records::row& r)
{
    raising = &r;
    RaiseException(r.code, 0, r.count, r.params);
    raising = nullptr;
}

// Raised inside the catch block of an exception thrown with capture off, itself inside the
// catch block of A: the traces of both stay as they were, and the record reaches the handler
// behind the library's.
void raise_leaves_the_traces_alone(const records::row& r)
{
    printf("  %s\n", r.name);
    reached = 0;
    try {
        call_a();
    } catch (const error_a&) {
        const void* outer = query();
        *capture_switch() = false;
        try {
            throw_b();
        } catch (const error_b&) {
            *capture_switch() = true;
            raise(r);
            CHECK(query() == nullptr);
        }
        *capture_switch() = true;
        CHECK(outer != nullptr);
        CHECK_EQ(outer, query());
        CHECK(has_call(outer, throw_a, call_a));
        CHECK(check::frame_index(outer, raise) == check::no_frame);
    }
    CHECK_EQ_U64(1, reached);
}

#ifdef _MSC_VER
const int some_object = 0;
// Well-formed throw records but for the object: none (what a plain rethrow raises), or an
// address no object can have. The object is compared, never dereferenced.
const records::row null_object = {"null object", records::cxx_code, 4, {records::cxx_magic, 0, 0, 0}};
const records::row odd_object = {"odd object", records::cxx_code, 4,
                                 {records::cxx_magic, reinterpret_cast<ULONG_PTR>(&some_object) + 1, 0, 0}};
#endif

} // namespace

TEST_CASE(records_that_are_no_cxx_throw_leave_the_traces_alone)
{
    PVOID behind = AddVectoredExceptionHandler(0, resume_after_raise);
    CHECK(behind != nullptr);
    for (size_t i = 0; i < records::not_a_throw_count; ++i)
        raise_leaves_the_traces_alone(records::not_a_throw[i]);
#ifdef _MSC_VER
    raise_leaves_the_traces_alone(null_object);
#endif
    RemoveVectoredExceptionHandler(behind);
}

#ifndef _MSC_VER
// Raised with RaiseException by anyone: the library reads what the record points to without
// taking the process down, and the program's own handler gets the record as without it.
TEST_CASE(records_pointing_at_unreadable_memory_are_dispatched_unchanged)
{
    PVOID behind = AddVectoredExceptionHandler(0, resume_after_raise);
    const records::unreadable_set& set = records::unreadable();
    for (size_t i = 0; i < set.count; ++i)
        raise_leaves_the_traces_alone(set.rows[i]);
    MEMORY_BASIC_INFORMATION region;
    CHECK(VirtualQuery(set.guard_page, &region, sizeof region) && (region.Protect & PAGE_GUARD));
    RemoveVectoredExceptionHandler(behind);
}
#endif

#ifdef _MSC_VER
// Taken for a throw, as the record says: it gets a slot above the handled exception's, which
// keeps its trace, and dispatch goes on to the next handler as before.
TEST_CASE(throw_record_with_an_odd_object_is_dispatched_unchanged)
{
    PVOID behind = AddVectoredExceptionHandler(0, resume_after_raise);
    reached = 0;
    try {
        call_a();
    } catch (const error_a&) {
        const void* outer = query();
        raise(odd_object);
        CHECK_EQ(outer, query());
        CHECK(has_call(outer, throw_a, call_a));
    }
    CHECK_EQ_U64(1, reached);
    RemoveVectoredExceptionHandler(behind);
}
#endif
