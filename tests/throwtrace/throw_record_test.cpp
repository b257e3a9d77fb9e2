// Which records count as a C++ throw of this build's ABI, what object they name, and which
// object the thread is handling: by hand-made records, and by the records of real throws.
#include <stdio.h>
#include <string.h>

#include "check.h"
#include "noinline.h"
#include "records.h"
#include "throw_record.h"

using namespace orvane::stacktrace::impl;

namespace {

struct error { int code; };
TEST_FRAME void thrower() { throw error{3}; }

// A copy of the last C++ throw record dispatched on the main thread. Registered for this
// program only: the library's handler is not installed here.
EXCEPTION_RECORD last_throw;
LONG CALLBACK keep_throw_record(EXCEPTION_POINTERS* pointers)
{
    if (pointers->ExceptionRecord->ExceptionCode == records::cxx_code)
        last_throw = *pointers->ExceptionRecord;
    return EXCEPTION_CONTINUE_SEARCH;
}

uint64_t address(const void* p) { return reinterpret_cast<uint64_t>(p); }

// The handled object, as the one C++ runtime of this program reports it.
bool handled_object(uint64_t& object)
{
    uint64_t objects[max_cxx_runtimes];
    if (handled_objects(objects) != 1)
        return false;
    object = objects[0];
    return true;
}

} // namespace

TEST_CASE(near_misses_are_no_cxx_throw)
{
    for (size_t i = 0; i < records::not_a_throw_count; ++i) {
        const EXCEPTION_RECORD r = records::to_record(records::not_a_throw[i]);
        if (!CHECK(!is_cxx_throw(r)))
            printf("    record: %s\n", records::not_a_throw[i].name);
    }
}

TEST_CASE(crafted_throws_name_their_object)
{
    int object = 0;
    records::crafted_throw t(&object);
    CHECK(is_cxx_throw(t.record));
    CHECK_EQ_U64(address(&object), thrown_object(t.record));
#ifdef _MSC_VER
    // 3 parameters (no image base) is a throw as well; the object is read unchecked.
    t.record.NumberParameters = 3;
    CHECK(is_cxx_throw(t.record));
    t.record.ExceptionInformation[1] = 0x123;
    CHECK_EQ_U64(0x123, thrown_object(t.record));
#else
    // A primary exception: the object follows the _Unwind_Exception.
    struct alignas(16) primary {
        _Unwind_Exception unwind;
        int object;
    } p;
    memset(&p, 0, sizeof p);
    p.unwind.exception_class = records::primary_class;
    t.record.ExceptionInformation[0] = reinterpret_cast<ULONG_PTR>(&p.unwind);
    CHECK(is_cxx_throw(t.record));
    CHECK_EQ_U64(address(&p.unwind + 1), thrown_object(t.record));
#endif
}

TEST_CASE(real_throws_and_the_handled_object)
{
    PVOID keeper = AddVectoredExceptionHandler(1, keep_throw_record);
    uint64_t handled = 1;
    CHECK(!handled_object(handled));
    try {
        thrower();
    } catch (error& outer) {
        CHECK(is_cxx_throw(last_throw));
        CHECK_EQ_U64(address(&outer), thrown_object(last_throw));
        CHECK(handled_object(handled));
        CHECK_EQ_U64(address(&outer), handled);
        try {
            throw;
        } catch (error& again) {
            CHECK(is_cxx_throw(last_throw));
#ifdef _MSC_VER
            CHECK_EQ_U64(0, thrown_object(last_throw));  // a plain rethrow names no object
#else
            CHECK_EQ_U64(address(&outer), thrown_object(last_throw));
#endif
            CHECK_EQ(static_cast<const void*>(&outer), static_cast<const void*>(&again));
            CHECK(handled_object(handled));
            CHECK_EQ_U64(address(&outer), handled);
            try {
                thrower();
            } catch (error& inner) {
                CHECK(handled_object(handled));
                CHECK_EQ_U64(address(&inner), handled);
            }
        }
        CHECK(handled_object(handled));
        CHECK_EQ_U64(address(&outer), handled);
    }
    CHECK(!handled_object(handled));
    RemoveVectoredExceptionHandler(keeper);
}

#ifndef _MSC_VER
#include "throw_handler.h"

bool still_a_guard_page(void* page)
{
    MEMORY_BASIC_INFORMATION region;
    return VirtualQuery(page, &region, sizeof region) && (region.Protect & PAGE_GUARD);
}

// What the records point to is read where it may fault: the library's handler, at the head of
// the chain as in the DLL, turns a fault of those reads into a failed read.
TEST_CASE(records_pointing_at_unreadable_memory_are_read_without_a_fault)
{
    PVOID handler = AddVectoredExceptionHandler(1, vectored_throw_handler);
    const records::unreadable_set& set = records::unreadable();
    for (size_t i = 0; i < set.count; ++i) {
        const records::row& row = set.rows[i];
        const EXCEPTION_RECORD r = records::to_record(row);
        const bool is_throw = &row == set.dependent;
        bool ok = CHECK_EQ_U64(is_throw, is_cxx_throw(r));
        if (is_throw)
            ok &= CHECK_EQ_U64(0, thrown_object(r));
        if (!ok)
            printf("    record: %s\n", row.name);
    }
    // The guard page got its guard back after the read took it.
    CHECK(still_a_guard_page(set.guard_page));
    RemoveVectoredExceptionHandler(handler);
}
#endif
