#include "resolve.h"

#include <stdlib.h>
#include <string.h>

#include <cxxabi.h>
#include <elfutils/libdw.h>

#include "text.h"

namespace orvane_symbols {
namespace {

// Copies UTF-8 text into a fixed field, cut at a character boundary when too long.
template <size_t N>
void put(char (&field)[N], const char* text)
{
    size_t length = strlen(text);
    if (length >= N) {
        length = N - 1;
        while (length > 0 && (text[length] & 0xC0) == 0x80)
            --length;
    }
    memcpy(field, text, length);
    field[length] = '\0';
}

template <size_t N>
void put_function(char (&field)[N], const char* name)
{
    // A versioned definition's name in a symbol table, "__libc_start_main@@GLIBC_2.34": the
    // version is not the function's name. No mangled name holds an '@'.
    char unversioned[N];
    if (const char* at = strchr(name, '@')) {
        size_t length = size_t(at - name) < N - 1 ? size_t(at - name) : N - 1;
        memcpy(unversioned, name, length);
        unversioned[length] = '\0';
        name = unversioned;
    }
    int status = -1;
    char* readable = strncmp(name, "_Z", 2) == 0 ? abi::__cxa_demangle(name, nullptr, nullptr, &status)
                                                 : nullptr;
    put(field, status == 0 && readable ? readable : name);
    free(readable);
}

// The line of an address in a module whose compile units libdwfl could not map to addresses:
// Clang writes no .debug_aranges, which libdwfl's lookup relies on, so each unit is asked
// whether it covers the address.
Dwarf_Line* line_without_aranges(Dwfl_Module* m, uintptr_t lookup)
{
    Dwarf_Addr bias = 0;
    Dwarf* dwarf = dwfl_module_getdwarf(m, &bias);
    if (!dwarf)
        return nullptr;
    const Dwarf_Addr address = lookup - bias;
    Dwarf_CU* unit = nullptr;
    Dwarf_Die unit_die;
    while (dwarf_get_units(dwarf, unit, &unit, nullptr, nullptr, &unit_die, nullptr) == 0) {
        if (dwarf_haspc(&unit_die, address) == 1)
            return dwarf_getsrc_die(&unit_die, address);
    }
    return nullptr;
}

} // namespace

unsigned resolve(session& s, const void* address, bool return_address, orvane_symbols_frame& out)
{
    memset(&out, 0, sizeof out);
    out.address = address;
    const uintptr_t at = reinterpret_cast<uintptr_t>(address);
    const uintptr_t lookup = return_address ? at - 1 : at;
    if (at == 0 || lookup == 0)
        return 0;

    // The loader, not libdwfl, says which module holds the address: it answers for any address
    // without touching it, so an unmapped or wild one never reaches libdwfl.
    loaded_module module;
    if (!s.hold_module(reinterpret_cast<const void*>(lookup), module))
        return 0;
    out.module_offset = at - module.base;
    unsigned found = ORVANE_SYMBOLS_MODULE;
    put(out.module, base_name(module.path));
    Dwfl_Module* m = s.dwfl_module(lookup, module);
    if (!m)
        return found;

    GElf_Off offset = 0;
    GElf_Sym symbol;
    const char* name = dwfl_module_addrinfo(m, lookup, &offset, &symbol, nullptr, nullptr, nullptr);
    if (name && name[0]) {
        put_function(out.function, name);
        out.function_offset = at - (lookup - offset);
        found |= ORVANE_SYMBOLS_FUNCTION;
    }

    int number = 0;
    const char* file = nullptr;
    if (Dwfl_Line* line = dwfl_module_getsrc(m, lookup)) {
        file = dwfl_lineinfo(line, nullptr, &number, nullptr, nullptr, nullptr);
    } else if (Dwarf_Line* line = line_without_aranges(m, lookup)) {
        file = dwarf_linesrc(line, nullptr, nullptr);
        dwarf_lineno(line, &number);
    }
    if (file && number > 0) {
        put(out.file, file);
        out.line = uint32_t(number);
        found |= ORVANE_SYMBOLS_LINE;
    }
    return found;
}

// Inlined calls are not read yet: the chain is the frame itself.
size_t resolve_chain(session& s, const void* return_address, size_t first, orvane_symbols_frame* out, size_t count)
{
    orvane_symbols_frame frame;
    if (!resolve(s, return_address, true, frame))
        return 0;
    if (first == 0 && count > 0)
        out[0] = frame;
    return 1;
}

} // namespace orvane_symbols
