// orvane_symbols_resolve and _resolve_frame: names and lines of known code in the executable,
// in a DLL loaded after the first call and in one that replaced another at its base, and the
// partial answers for addresses with less.
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include <orvane/stacktrace/symbols.h>

#include "capture.h"
#include "check.h"
#include "late.h"
#include "base_name.h"

DEFINE_CAPTURE(extern "C", exe_capture, 1)

namespace {

// The frame resolves to the capture function `function` at the line of its call in `file`.
void check_known_frame(const captured& c, const char* module, const char* function, const char* file)
{
    orvane_symbols_frame f;
    CHECK_EQ_U64(ORVANE_SYMBOLS_MODULE | ORVANE_SYMBOLS_FUNCTION | ORVANE_SYMBOLS_LINE,
                 orvane_symbols_resolve_frame(c.frame, &f));
    CHECK_EQ(c.frame, f.address);
    CHECK_EQ(module, f.module);
    CHECK_EQ(function, f.function);
    CHECK_EQ(file, base_name(f.file));
    CHECK_EQ_U64(c.line, f.line);
    HMODULE base = GetModuleHandleA(module);
    CHECK_EQ_U64(static_cast<const char*>(c.frame) - reinterpret_cast<const char*>(base), f.module_offset);
    // The offset counts from the function's first byte to the address as given.
    CHECK_EQ_U64(static_cast<const char*>(c.frame) - static_cast<const char*>(check::function_of(c.frame)),
                 f.function_offset);
}

const char* exe_name()
{
    static char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, sizeof path);
    return base_name(path);
}

} // namespace

TEST_CASE(return_address_in_the_executable)
{
    captured c;
    exe_capture(c);
    check_known_frame(c, exe_name(), "exe_capture", "resolve_test.cpp");
}

TEST_CASE(function_address_resolves_to_its_first_byte)
{
    const void* start = check::function_start(reinterpret_cast<const void*>(&exe_capture));
    orvane_symbols_frame f;
    unsigned found = orvane_symbols_resolve(start, &f);
    CHECK(found & ORVANE_SYMBOLS_FUNCTION);
    CHECK_EQ("exe_capture", f.function);
    CHECK_EQ_U64(0, f.function_offset);
}

TEST_CASE(dll_loaded_after_the_first_call)
{
    captured first;
    exe_capture(first);
    orvane_symbols_frame f;
    CHECK(orvane_symbols_resolve_frame(first.frame, &f) & ORVANE_SYMBOLS_LINE);
    CHECK(GetModuleHandleA(SYMBOLS_LATE_DLL) == nullptr);
    captured late;
    if (capture_in_late_dll(late))
        check_known_frame(late, SYMBOLS_LATE_DLL, "late_capture", "late_dll.cpp");
}

namespace {

// Loads one of the two DLLs that share a fixed base and captures inside it; null when that
// failed.
HMODULE capture_in_replaced_dll(const char* dll_name, const char* function, captured& c)
{
    HMODULE dll = LoadLibraryA(dll_name);
    if (!CHECK(dll != nullptr))
        return nullptr;
    auto capture = reinterpret_cast<void (*)(captured&)>(
        reinterpret_cast<void*>(GetProcAddress(dll, function)));
    if (!CHECK(capture != nullptr))
        return nullptr;
    capture(c);
    return dll;
}

} // namespace

// DbgHelp hears nothing of an unload: it still holds the first DLL at that base when the
// second one arrives there, and the same address in it named the first one's function.
TEST_CASE(dll_that_replaced_another_at_its_base_is_named_after_itself)
{
    captured first;
    HMODULE a = capture_in_replaced_dll(SYMBOLS_REPLACED_A_DLL, "replaced_a_capture", first);
    if (!a)
        return;
    check_known_frame(first, SYMBOLS_REPLACED_A_DLL, "replaced_a_capture", "replaced_dll.cpp");
    FreeLibrary(a);
    if (!CHECK(GetModuleHandleA(SYMBOLS_REPLACED_A_DLL) == nullptr))
        return;

    captured second;
    HMODULE b = capture_in_replaced_dll(SYMBOLS_REPLACED_B_DLL, "replaced_b_capture", second);
    if (!b)
        return;
    // Without the same base and the same address there is nothing to show: say so loudly.
    if (!CHECK_EQ(static_cast<const void*>(a), static_cast<const void*>(b)) ||
        !CHECK_EQ(first.frame, second.frame)) {
        printf("    precondition: %s did not load where %s was, or its capture function moved\n",
               SYMBOLS_REPLACED_B_DLL, SYMBOLS_REPLACED_A_DLL);
        FreeLibrary(b);
        return;
    }
    check_known_frame(second, SYMBOLS_REPLACED_B_DLL, "replaced_b_capture", "replaced_dll.cpp");
    const void* trace[] = {second.frame, nullptr};
    char text[1024];
    orvane_symbols_format(trace, text, sizeof text);
    CHECK(strstr(text, "  replaced_b_capture  replaced_dll.cpp:") != nullptr);
    CHECK(strstr(text, "replaced_a_capture") == nullptr);
    FreeLibrary(b);
}

// DbgHelp may still name a function from what the image itself tells (Wine names the entry
// point "EntryPoint", exports by their names), but no source line can come out.
TEST_CASE(module_without_debug_information_gives_module_and_offset)
{
    const void* entry = entry_of_nosym_dll();
    if (!entry)
        return;
    orvane_symbols_frame f;
    unsigned found = orvane_symbols_resolve(entry, &f);
    CHECK_EQ_U64(ORVANE_SYMBOLS_MODULE, found & (ORVANE_SYMBOLS_MODULE | ORVANE_SYMBOLS_LINE));
    CHECK_EQ(SYMBOLS_NOSYM_DLL, f.module);
    CHECK_EQ_U64(static_cast<const char*>(entry) - reinterpret_cast<const char*>(GetModuleHandleA(SYMBOLS_NOSYM_DLL)),
                 f.module_offset);
    CHECK_EQ("", f.file);
    CHECK_EQ_U64(0, f.line);
}

#ifdef SYMBOLS_SYMTAB_DLL
// DbgHelp names nothing in a GCC-ABI module without debug information (it has no exports but
// one): the image file's COFF symbol table names the function, demangled, without a line.
TEST_CASE(module_with_only_a_symbol_table_is_named_from_it)
{
    HMODULE dll = LoadLibraryA(SYMBOLS_SYMTAB_DLL);
    if (!CHECK(dll != nullptr))
        return;
    auto entry = reinterpret_cast<void (*)(captured&)>(reinterpret_cast<void*>(GetProcAddress(dll, "symtab_entry")));
    if (!CHECK(entry != nullptr))
        return;
    captured c;
    entry(c);
    orvane_symbols_frame f;
    CHECK_EQ_U64(ORVANE_SYMBOLS_MODULE | ORVANE_SYMBOLS_FUNCTION, orvane_symbols_resolve_frame(c.frame, &f));
    CHECK_EQ("plain::symtab_capture(captured&)", f.function);
    CHECK_EQ_U64(static_cast<const char*>(c.frame) - static_cast<const char*>(check::function_of(c.frame)),
                 f.function_offset);
    CHECK_EQ_U64(0, f.line);
}
#endif

TEST_CASE(addresses_in_no_module_give_nothing_and_do_not_fault)
{
    void* freed = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE);
    VirtualFree(freed, 0, MEM_RELEASE);
    void* heap = HeapAlloc(GetProcessHeap(), 0, 64);
    const void* table[] = {
        nullptr, reinterpret_cast<const void*>(1), reinterpret_cast<const void*>(0x12345),
        freed, heap, reinterpret_cast<const void*>(0xffff800000000000ull),
        reinterpret_cast<const void*>(~0ull),
    };
    for (const void* address : table) {
        for (int as_frame = 0; as_frame < 2; ++as_frame) {
            orvane_symbols_frame f;
            memset(&f, 0x5a, sizeof f);
            unsigned found = as_frame ? orvane_symbols_resolve_frame(address, &f)
                                      : orvane_symbols_resolve(address, &f);
            if (!CHECK_EQ_U64(0, found))
                printf("    for %p, as frame: %d\n", address, as_frame);
            CHECK_EQ(address, f.address);
            CHECK_EQ("", f.module);
            CHECK_EQ("", f.function);
            CHECK_EQ("", f.file);
            CHECK_EQ_U64(0, f.module_offset + f.function_offset + f.line);
        }
    }
    HeapFree(GetProcessHeap(), 0, heap);
    const void* code = reinterpret_cast<const void*>(&exe_capture);
    CHECK_EQ_U64(0, orvane_symbols_resolve(code, nullptr));
    CHECK_EQ_U64(0, orvane_symbols_resolve_frame(code, nullptr));
}
