// Function names on Linux are those libdwfl's own search gives (dwfl_module_addrinfo, which
// the library used at every call before it kept a sorted index of each symbol table): asked
// here of a Dwfl of the test's own, at the start, the middle and the last byte of symbols of the
// program and of the libraries it runs with, and between symbols; and at every address of a
// library whose symbols are made for it (symbol_cases_linux.S).
#include <dlfcn.h>
#include <link.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <cxxabi.h>
#include <elfutils/libdwfl.h>

#include <orvane/stacktrace/symbols.h>

#include "check.h"

namespace {

char* debuginfo_path;
const Dwfl_Callbacks callbacks = {dwfl_linux_proc_find_elf, dwfl_build_id_find_debuginfo, nullptr,
                                  &debuginfo_path};

// As the text shows a symbol table's name: demangled, without a symbol version.
void readable(const char* name, char* out, size_t size)
{
    char plain[1024];
    snprintf(plain, sizeof plain, "%.*s", int(strcspn(name, "@")), name);
    int status = -1;
    char* demangled = strncmp(plain, "_Z", 2) == 0 ? abi::__cxa_demangle(plain, nullptr, nullptr, &status) : nullptr;
    snprintf(out, size, "%s", status == 0 && demangled ? demangled : plain);
    free(demangled);
}

struct tally {
    Dwfl* dwfl;
    size_t compared;
    size_t mismatches;
};

// Compares the library's answer with libdwfl's at one address.
void compare_at(Dwfl* dwfl, uintptr_t address, tally& t)
{
    orvane_symbols_frame f;
    Dwfl_Module* m = dwfl_addrmodule(dwfl, address);
    if (!m || !(orvane_symbols_resolve(reinterpret_cast<const void*>(address), &f) & ORVANE_SYMBOLS_MODULE))
        return; // between the module's segments: in no module for the loader
    GElf_Off offset = 0;
    GElf_Sym sym;
    const char* name = dwfl_module_addrinfo(m, address, &offset, &sym, nullptr, nullptr, nullptr);
    char expected[1024] = "";
    if (name && name[0])
        readable(name, expected, sizeof expected);
    ++t.compared;
    const bool same = strncmp(expected, f.function, sizeof f.function - 1) == 0 &&
                      (!expected[0] || offset == f.function_offset);
    if (!same && ++t.mismatches <= 10)
        printf("    %s+0x%llx: libdwfl %s+0x%llx, the library %s+0x%llx\n", f.module,
               (unsigned long long)f.module_offset, expected, (unsigned long long)offset, f.function,
               (unsigned long long)f.function_offset);
}

int compare_module(Dwfl_Module* m, void**, const char* name, Dwarf_Addr, void* arg)
{
    tally& t = *static_cast<tally*>(arg);
    Dwfl* dwfl = t.dwfl;
    const int count = dwfl_module_getsymtab(m);
    if (count <= 1 || strstr(name, "vdso"))
        return DWARF_CB_OK;
    // Up to 300 symbols of each other module, spread over its table.
    // Every address of the library made for it.
    if (strstr(name, "libsymbols_cases")) {
        Dwarf_Addr low = 0, high = 0;
        dwfl_module_info(m, nullptr, &low, &high, nullptr, nullptr, nullptr, nullptr);
        for (uintptr_t a = low; a < high; ++a)
            compare_at(t.dwfl, a, t);
        return DWARF_CB_OK;
    }
    const int step = count / 300 + 1;
    for (int i = 1; i < count; i += step) {
        GElf_Sym sym;
        GElf_Addr value = 0;
        if (!dwfl_module_getsym_info(m, i, &sym, &value, nullptr, nullptr, nullptr) || sym.st_shndx == SHN_UNDEF)
            continue;
        const uintptr_t points[] = {value, value + sym.st_size / 2, value + sym.st_size - 1, value + sym.st_size,
                                    value - 1};
        for (uintptr_t p : points)
            compare_at(dwfl, p, t);
    }
    return DWARF_CB_OK;
}

} // namespace

TEST_CASE(names_are_libdwfls)
{
    void* cases = dlopen(SYMBOL_CASES_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    CHECK(cases != nullptr);
    Dwfl* dwfl = dwfl_begin(&callbacks);
    if (!CHECK(dwfl != nullptr))
        return;
    dwfl_report_begin(dwfl);
    CHECK_EQ_U64(0, dwfl_linux_proc_report(dwfl, getpid()));
    dwfl_report_end(dwfl, nullptr, nullptr);
    tally t = {dwfl, 0, 0};
    dwfl_getmodules(dwfl, compare_module, &t, 0);
    printf("    %zu addresses compared\n", t.compared);
    CHECK(t.compared > 1000);
    CHECK_EQ_U64(0, t.mismatches);
    dwfl_end(dwfl);
    if (cases)
        dlclose(cases);
}
