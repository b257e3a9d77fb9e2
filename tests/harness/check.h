// A small test harness for both ABIs. The MSVC-ABI cross build has no C++ standard library,
// so this uses the C library and the Windows API only.
//
//   TEST_CASE(name) { CHECK(cond); CHECK_EQ(expected, seen); }
//
// Each test program links check_main, which runs every TEST_CASE of the program (or those whose
// names are given on the command line), prints expected vs seen for each failed check, and
// ends with "N passed, N failed".
#ifndef ORVANE_TESTS_CHECK_H
#define ORVANE_TESTS_CHECK_H

#include <stdint.h>

namespace check {

struct test_case {
    const char* name;
    void (*run)();
    test_case* next;
};

struct registrar {
    explicit registrar(test_case* test);
};

bool equal(const char* file, int line, const char* expected_text, const char* seen_text,
           uint64_t expected, uint64_t seen);
bool equal(const char* file, int line, const char* expected_text, const char* seen_text,
           const void* expected, const void* seen);
bool equal(const char* file, int line, const char* expected_text, const char* seen_text,
           const char* expected, const char* seen);
bool truth(const char* file, int line, const char* text, bool value);

template <typename T>
inline uint64_t as_u64(T value) { return static_cast<uint64_t>(value); }

// The function that contains a code address: the start of the function whose unwind entry
// covers it, or null. Lets tests find frames by function, never by a fixed index.
const void* function_of(const void* code_address);
// The start of a function as its unwind entry knows it: &function may name a jump stub.
const void* function_start(const void* function);

} // namespace check

#define CHECK_DETAIL_CAT2(a, b) a##b
#define CHECK_DETAIL_CAT(a, b) CHECK_DETAIL_CAT2(a, b)

#define TEST_CASE(name)                                                                    \
    static void name();                                                                    \
    static check::test_case CHECK_DETAIL_CAT(name, _case) = {#name, name, nullptr};        \
    static check::registrar CHECK_DETAIL_CAT(name, _registrar)(&CHECK_DETAIL_CAT(name, _case)); \
    static void name()

#define CHECK(cond) check::truth(__FILE__, __LINE__, #cond, static_cast<bool>(cond))

// Integers compare as 64-bit unsigned values, pointers as addresses, const char* as strings.
#define CHECK_EQ(expected, seen) \
    check::equal(__FILE__, __LINE__, #expected, #seen, (expected), (seen))
#define CHECK_EQ_U64(expected, seen)                                           \
    check::equal(__FILE__, __LINE__, #expected, #seen, check::as_u64(expected), \
                 check::as_u64(seen))

#endif
