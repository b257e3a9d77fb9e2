/*
 * Builds exception records by hand, so that code which recognises C++ throws can be fed near
 * misses and true throw shapes without a real throw. The constant table and the set made on first
 * use hold plain rows, which to_record turns into Windows exception records, while crafted_throw
 * fills a record, a context and the pointers to both in place. Under the GCC ABI many rows carry
 * addresses of static words or of pages with chosen protection, so a handler that follows them
 * meets exactly the prepared memory.
 */
#include "records.h"

#include <string.h>

namespace records {

namespace {

int some_object;
const ULONG_PTR object = reinterpret_cast<ULONG_PTR>(&some_object);

#ifndef _MSC_VER
constexpr uint64_t foreign_class = 0x4d4f5a0052555354;  // another language's exceptions
// Word 0 is a foreign class; word 1, read as a class through a misaligned pointer, is ours.
alignas(16) uint64_t unwind_words[8] = {foreign_class, primary_class};
const ULONG_PTR foreign_unwind = reinterpret_cast<ULONG_PTR>(&unwind_words[0]);
// The array is 16-aligned, so element 1 lies at an address ending in 8: readable and holding our
// class, yet not where a 16-aligned header can start.
const ULONG_PTR misaligned_unwind = reinterpret_cast<ULONG_PTR>(&unwind_words[1]);
// A C++ exception header, fine but for the record around it.
alignas(16) uint64_t primary_words[8] = {primary_class};
const ULONG_PTR primary_unwind = reinterpret_cast<ULONG_PTR>(&primary_words[0]);
#endif

} // namespace

// The MSVC ABI's throw code and magic with another count of parameters; for the GCC ABI every
// count is a stranger's.
#define MSVC_CODE_WITH(n) {"MSVC C++ code, " #n " parameters", 0xE06D7363, n, {0x19930520, object}}

// Counts 3 and 4 are absent from the shared rows and listed only for the GCC ABI, because under
// the MSVC ABI a record with this code, magic and such a count can be a real throw, like the
// four-parameter one crafted_throw builds.
const row not_a_throw[] = {
    MSVC_CODE_WITH(0), MSVC_CODE_WITH(1), MSVC_CODE_WITH(2), MSVC_CODE_WITH(5), MSVC_CODE_WITH(6),
    MSVC_CODE_WITH(7), MSVC_CODE_WITH(8), MSVC_CODE_WITH(9), MSVC_CODE_WITH(10), MSVC_CODE_WITH(11),
    MSVC_CODE_WITH(12), MSVC_CODE_WITH(13), MSVC_CODE_WITH(14), MSVC_CODE_WITH(15),
    {"another code", 0xE0434F4D, 0, {}},
    {"access violation", EXCEPTION_ACCESS_VIOLATION, 2, {0, object}},
#ifdef _MSC_VER
    {"magic 0x19930521", cxx_code, 4, {0x19930521, object, 0, 0}},
    {"magic with upper bits", cxx_code, 4, {cxx_magic | (ULONG_PTR(1) << 32), object, 0, 0}},
    {"magic with top bit", cxx_code, 4, {cxx_magic | (ULONG_PTR(1) << 63), object, 0, 0}},
#else
    MSVC_CODE_WITH(3), MSVC_CODE_WITH(4),
    {"no parameter", cxx_code, 0, {}},
    {"2 parameters", cxx_code, 2, {primary_unwind, object}},
    {"null exception", cxx_code, 1, {0}},
    {"misaligned exception", cxx_code, 1, {misaligned_unwind}},
    {"foreign exception class", cxx_code, 1, {foreign_unwind}},
    {"unwind resumption", 0x21474343, 1, {primary_unwind}},
#endif
};
const size_t not_a_throw_count = sizeof not_a_throw / sizeof not_a_throw[0];

#ifndef _MSC_VER
const unreadable_set& unreadable()
{
    static row rows[5];
    static unreadable_set set;
    // The static set starts zeroed, so null rows mean nothing is built yet; later calls return the
    // same rows and pages.
    if (set.rows)
        return set;
    // Page 0 reserved, page 1 readable, page 2 reserved, page 3 a guard page.
    const size_t page = 4096;
    char* base = static_cast<char*>(VirtualAlloc(nullptr, 4 * page, MEM_RESERVE, PAGE_NOACCESS));
    VirtualAlloc(base + page, page, MEM_COMMIT, PAGE_READWRITE);
    VirtualAlloc(base + 3 * page, page, MEM_COMMIT, PAGE_READWRITE | PAGE_GUARD);
    *reinterpret_cast<uint64_t*>(base + page) = dependent_class;
    // For the dependent row the class sits at offset 4096 and can be read, but its header starts
    // 80 bytes earlier, at offset 4016, inside reserved page 0.
    const ULONG_PTR at = reinterpret_cast<ULONG_PTR>(base);
    const row made[] = {
        {"exception at address 0x10", cxx_code, 1, {0x10}},
        {"exception in reserved memory", cxx_code, 1, {at}},
        {"exception right after a readable page", cxx_code, 1, {at + 2 * page}},
        {"exception in a guard page", cxx_code, 1, {at + 3 * page}},
        {"dependent exception, header on an unreadable page", cxx_code, 1, {at + page}},
    };
    for (size_t i = 0; i < 5; ++i)
        rows[i] = made[i];
    set = {rows, 5, &rows[4], base + 3 * page};
    return set;
}
#endif

EXCEPTION_RECORD to_record(const row& r)
{
    EXCEPTION_RECORD record;
    memset(&record, 0, sizeof record);
    record.ExceptionCode = r.code;
    record.NumberParameters = r.count;
    // Copies the whole array, not just r.count entries; both arrays hold
    // EXCEPTION_MAXIMUM_PARAMETERS elements, so the sizes match.
    memcpy(record.ExceptionInformation, r.params, sizeof r.params);
    return record;
}

// The pointers set here lead to this object's own members, so a copy would still refer to the
// original; the object must stay alive while they are in use.
crafted_throw::crafted_throw(const void* thrown)
{
    memset(&record, 0, sizeof record);
    record.ExceptionCode = cxx_code;
#ifdef _MSC_VER
    record.NumberParameters = 4;
    record.ExceptionInformation[0] = cxx_magic;
    record.ExceptionInformation[1] = reinterpret_cast<ULONG_PTR>(thrown);
#else
    memset(&dependent, 0, sizeof dependent);
    dependent.primary_object = thrown;
    dependent.unwind.exception_class = dependent_class;
    record.NumberParameters = 1;
    // The parameter is the address of the unwind part, not of the structure's start:
    // primary_object is found 80 bytes before it.
    record.ExceptionInformation[0] = reinterpret_cast<ULONG_PTR>(&dependent.unwind);
#endif
    memset(&context, 0, sizeof context);
    pointers.ExceptionRecord = &record;
    pointers.ContextRecord = &context;
}

} // namespace records
