// Exception records made by hand, for this build's C++ ABI: ones that are no C++ throw though
// some come close, and throws of a chosen object address.
#ifndef ORVANE_TESTS_THROWTRACE_RECORDS_H
#define ORVANE_TESTS_THROWTRACE_RECORDS_H

#include <stddef.h>
#include <stdint.h>
#include <windows.h>

#ifndef _MSC_VER
#include <unwind.h>
#endif

namespace records {

struct row {
    const char* name;
    DWORD code;
    DWORD count;
    ULONG_PTR params[EXCEPTION_MAXIMUM_PARAMETERS];
};

// Records that the library must not take for a C++ throw. Each stays valid for the whole run.
extern const row not_a_throw[];
extern const size_t not_a_throw_count;

EXCEPTION_RECORD to_record(const row& r);

#ifdef _MSC_VER
constexpr DWORD cxx_code = 0xE06D7363;
constexpr ULONG_PTR cxx_magic = 0x19930520;
#else
constexpr DWORD cxx_code = 0x20474343;
constexpr uint64_t primary_class = 0x474e5543432b2b00;    // "GNUCC++\0"
constexpr uint64_t dependent_class = 0x474e5543432b2b01;  // "GNUCC++\x01"

// libstdc++'s exception of std::rethrow_exception: a header whose first field names the
// primary object, ending in the _Unwind_Exception that the throw raises.
struct alignas(16) dependent_exception {
    const void* primary_object;
    char rest_of_header[72];
    _Unwind_Exception unwind;
};
static_assert(offsetof(dependent_exception, unwind) == 80, "libstdc++'s header layout");
#endif

#ifndef _MSC_VER
// Throw records whose exception pointer leads where nothing can be read, anywhere the library
// reads: its class, or a dependent exception's header on the page before. Made on first use
// (pages reserved, committed, guarded), valid for the whole run. The dependent exception's
// class can be read: the record is a throw, whose object cannot be known.
struct unreadable_set {
    const row* rows;
    size_t count;
    const row* dependent;  // the one with the unreadable header
    void* guard_page;      // must still be a guard page after the records were dispatched
};
const unreadable_set& unreadable();
#endif

// A C++ throw record of this ABI whose thrown object is `object` (null: no new object, as a
// plain rethrow raises on the MSVC ABI). On the GCC ABI it is a dependent exception, the kind
// that can name any object.
struct crafted_throw {
    EXCEPTION_RECORD record;
    CONTEXT context;  // the system always hands one over
    EXCEPTION_POINTERS pointers;
#ifndef _MSC_VER
    dependent_exception dependent;
#endif
    explicit crafted_throw(const void* object);
    crafted_throw(const crafted_throw&) = delete;
    crafted_throw& operator=(const crafted_throw&) = delete;
};

} // namespace records

#endif
