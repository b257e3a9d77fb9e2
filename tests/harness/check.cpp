/*
 * Keeps the list of test cases, counts and prints failed checks, maps code addresses to the
 * functions that hold them, and runs the tests. Registrars fill the list before main starts. main
 * then walks it and judges each test by whether the shared failure count grew while it ran. A
 * failed check does not end its test by itself: the functions here print, count and return false.
 */
#include "check.h"

#include <stdio.h>
#include <string.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <unwind.h>

// libgcc's lookup of the unwind entry (FDE) that covers an address; not in its header.
struct dwarf_eh_bases {
    void* tbase;
    void* dbase;
    void* func;
};
extern "C" const void* _Unwind_Find_FDE(void* pc, dwarf_eh_bases* bases);
#endif

namespace check {
namespace {

test_case* first_test;
// Holds the address of the pointer to fill next: first_test at the start, then the next field of
// the newest test. Both are initialized at compile time, so registrars in any source file can run
// before main in any order.
test_case** last_test = &first_test;
int failed_checks;

void report(const char* file, int line, const char* what)
{
    ++failed_checks;
    printf("  %s(%d): %s\n", file, line, what);
}

} // namespace

registrar::registrar(test_case* test)
{
    // Registration order is definition order, which keeps a program's output stable.
    *last_test = test;
    last_test = &test->next;
}

bool truth(const char* file, int line, const char* text, bool value)
{
    if (!value)
        report(file, line, text);
    return value;
}

bool equal(const char* file, int line, const char* expected_text, const char* seen_text,
           uint64_t expected, uint64_t seen)
{
    if (expected == seen)
        return true;
    report(file, line, "values differ");
    printf("    expected %s = %llu (0x%llx)\n    seen     %s = %llu (0x%llx)\n", expected_text,
           (unsigned long long)expected, (unsigned long long)expected, seen_text,
           (unsigned long long)seen, (unsigned long long)seen);
    return false;
}

bool equal(const char* file, int line, const char* expected_text, const char* seen_text,
           const void* expected, const void* seen)
{
    if (expected == seen)
        return true;
    report(file, line, "addresses differ");
    printf("    expected %s = %p\n    seen     %s = %p\n", expected_text, expected, seen_text, seen);
    return false;
}

bool equal(const char* file, int line, const char* expected_text, const char* seen_text,
           const char* expected, const char* seen)
{
    // A null on either side counts as different, even when both are null.
    if (expected && seen && strcmp(expected, seen) == 0)
        return true;
    report(file, line, "strings differ");
    printf("    expected %s = \"%s\"\n    seen     %s = \"%s\"\n", expected_text,
           expected ? expected : "(null)", seen_text, seen ? seen : "(null)");
    return false;
}

#ifdef _WIN32
const void* function_of(const void* code_address)
{
    DWORD64 image_base = 0;
    PRUNTIME_FUNCTION entry =
        RtlLookupFunctionEntry(reinterpret_cast<DWORD64>(code_address), &image_base, nullptr);
    // No unwind entry covers the address, as with code outside any module or a leaf function that
    // needs none.
    if (!entry)
        return nullptr;
    // A chained entry describes a piece of a function that the compiler moved away (a cold
    // part): its unwind info ends with the entry of the piece before it. Follow to the start.
    for (;;) {
        // The first byte holds the version in its low 3 bits and the flags above them; the third
        // byte is the number of unwind codes.
        const unsigned char* info = reinterpret_cast<const unsigned char*>(image_base + entry->UnwindData);
        const unsigned chain_flag = 0x4, flags = info[0] >> 3, codes = info[2];
        if (!(flags & chain_flag))
            break;
        // The chained entry follows the 4-byte header and the 2-byte codes, whose number is padded
        // to even: 3 codes take the room of 4, which puts the entry at 4 + 8 = 12.
        entry = reinterpret_cast<PRUNTIME_FUNCTION>(const_cast<unsigned char*>(info) + 4 +
                                                    2 * ((codes + 1) & ~1u));
    }
    return reinterpret_cast<const void*>(image_base + entry->BeginAddress);
}

const void* function_start(const void* function)
{
    const unsigned char* code = static_cast<const unsigned char*>(function);
    if (code[0] == 0xE9) { // jmp rel32: an incremental-link or import stub
        int32_t offset;
        memcpy(&offset, code + 1, sizeof offset);
        // The jump counts from the end of its own 5 bytes, so an offset of 0x100 leads to code +
        // 0x105. One jump is followed, not a chain of them.
        code += 5 + offset;
    }
    return code;
}
#else
const void* function_of(const void* code_address)
{
    dwarf_eh_bases bases{};
    // The lookup fills bases as well as returning the entry; func is then the start of the
    // function that the entry covers.
    if (!code_address || !_Unwind_Find_FDE(const_cast<void*>(code_address), &bases))
        return nullptr;
    return bases.func;
}

const void* function_start(const void* function)
{
    // The address is used as it stands; there is no stub to follow as on Windows.
    return function;
}
#endif

} // namespace check

int main(int argc, char** argv)
{
    int passed = 0, failed = 0;
    for (check::test_case* test = check::first_test; test; test = test->next) {
        // Without arguments every test runs; otherwise a test runs when its name equals one of
        // them exactly.
        bool selected = argc < 2;
        for (int i = 1; i < argc; ++i)
            selected = selected || strcmp(argv[i], test->name) == 0;
        if (!selected)
            continue;
        int before = check::failed_checks;
        test->run();
        bool ok = check::failed_checks == before;
        printf("[%s] %s\n", ok ? " ok " : "FAIL", test->name);
        fflush(stdout);
        (ok ? passed : failed) += 1;
    }
    printf("%d passed, %d failed\n", passed, failed);
    // A run in which nothing passed counts as failed, so a mistyped test name gives exit code 1
    // and not a success with 0 tests.
    return failed == 0 && passed > 0 ? 0 : 1;
}
