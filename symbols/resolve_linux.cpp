#include "resolve.h"

#include <stdlib.h>
#include <string.h>

#include <elfutils/libdw.h>

#include "dwarf_index_linux.h"
#include "names_linux.h"
#include "symbol_index_linux.h"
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

// Where an address lies in the module's DWARF, for its inline chain.
struct dwarf_place {
    dwarf_index* index;
    Dwarf_Die unit;
    Dwarf_Addr address; // without the load bias
};

// The module's symbol index, built the first time a frame of it needs a name.
symbol_index* symbols_of(module_record& r, Dwfl_Module* m)
{
    if (!r.symbols_tried) {
        r.symbols_tried = true;
        r.symbols = build_symbol_index(m);
    }
    return r.symbols;
}

// The module's DWARF and its index; null when it has none.
dwarf_index* dwarf_of(module_record& r, Dwfl_Module* m, Dwarf_Addr& bias)
{
    Dwarf* dwarf = dwfl_module_getdwarf(m, &bias);
    if (!dwarf)
        return nullptr;
    if (!r.dwarf_tried) {
        r.dwarf_tried = true;
        r.dwarf = make_dwarf_index(dwarf);
    }
    return r.dwarf;
}

bool name_function(module_record* r, Dwfl_Module* m, uintptr_t at, uintptr_t lookup, orvane_symbols_frame& out)
{
    const char* name = nullptr;
    uintptr_t start = 0;
    if (symbol_index* index = r ? symbols_of(*r, m) : nullptr) {
        if (!find_symbol(*index, lookup, name, start))
            return false;
        put(out.function, name);
    } else {
        // No index (no memory for it): libdwfl's own search, which reads the whole table.
        GElf_Off offset = 0;
        GElf_Sym symbol;
        name = dwfl_module_addrinfo(m, lookup, &offset, &symbol, nullptr, nullptr, nullptr);
        if (!name || !name[0])
            return false;
        char* readable = readable_name(name);
        put(out.function, readable ? readable : name);
        free(readable);
        start = lookup - offset;
    }
    out.function_offset = at - start;
    return true;
}

// The line of the address; where the module's units have no .debug_aranges (Clang writes
// none, and libdwfl's lookup relies on them) the unit comes from the index of their ranges.
bool find_line(module_record* r, Dwfl_Module* m, uintptr_t lookup, orvane_symbols_frame& out, dwarf_place* place)
{
    int number = 0;
    const char* file = nullptr;
    Dwarf_Addr bias = 0;
    if (Dwfl_Line* line = dwfl_module_getsrc(m, lookup)) {
        file = dwfl_lineinfo(line, nullptr, &number, nullptr, nullptr, nullptr);
        if (place && r) {
            Dwarf_Die* unit = dwfl_module_addrdie(m, lookup, &bias);
            place->index = unit ? dwarf_of(*r, m, bias) : nullptr;
            if (place->index) {
                place->unit = *unit;
                place->address = lookup - bias;
            }
        }
    } else if (dwarf_index* index = r ? dwarf_of(*r, m, bias) : nullptr) {
        Dwarf_Die unit;
        if (unit_at(*index, lookup - bias, unit)) {
            if (Dwarf_Line* line = dwarf_getsrc_die(&unit, lookup - bias)) {
                file = dwarf_linesrc(line, nullptr, nullptr);
                dwarf_lineno(line, &number);
            }
            if (place) {
                place->index = index;
                place->unit = unit;
                place->address = lookup - bias;
            }
        }
    }
    if (!file || number <= 0)
        return false;
    put(out.file, file);
    out.line = uint32_t(number);
    return true;
}

unsigned resolve_at(session& s, const void* address, bool return_address, orvane_symbols_frame& out,
                    dwarf_place* place)
{
    memset(&out, 0, sizeof out);
    out.address = address;
    if (place)
        place->index = nullptr;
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
    Dwfl_Module* m = s.dwfl_module(module);
    if (!m)
        return found;
    if (name_function(module.record, m, at, lookup, out))
        found |= ORVANE_SYMBOLS_FUNCTION;
    if (find_line(module.record, m, lookup, out, place))
        found |= ORVANE_SYMBOLS_LINE;
    return found;
}

// An entry of a chain: the frame's module and offsets, a function and a line of its own.
void put_entry(orvane_symbols_frame& entry, const orvane_symbols_frame& frame, const char* function,
               const char* file, int line)
{
    entry = frame;
    entry.function[0] = '\0';
    entry.file[0] = '\0';
    entry.line = 0;
    if (function)
        put(entry.function, function);
    if (file && line > 0) {
        put(entry.file, file);
        entry.line = uint32_t(line);
    }
}

} // namespace

unsigned resolve(session& s, const void* address, bool return_address, orvane_symbols_frame& out)
{
    return resolve_at(s, address, return_address, out, nullptr);
}

size_t resolve_chain(session& s, const void* return_address, size_t first, orvane_symbols_frame* out, size_t count)
{
    orvane_symbols_frame frame;
    dwarf_place place;
    if (!resolve_at(s, return_address, true, frame, &place))
        return 0;
    // Deeper inlining than this is cut at its innermost calls.
    const size_t most = 64;
    inlined_call calls[most];
    size_t inlined = place.index ? inlined_calls(*place.index, place.unit, place.address, calls, most) : 0;
    if (inlined > most)
        inlined = most;
    // Innermost first: the inlined functions, each with the line of the address inside it
    // (the frame's line for the innermost, else the call it made), then the function that holds
    // the code, with the line of its outermost inlined call.
    for (size_t i = first; i < first + count && i <= inlined; ++i) {
        orvane_symbols_frame& entry = out[i - first];
        if (inlined == 0)
            entry = frame;
        else if (i == 0)
            put_entry(entry, frame, calls[0].function, frame.line ? frame.file : nullptr, int(frame.line));
        else
            put_entry(entry, frame, i < inlined ? calls[i].function : frame.function, calls[i - 1].call_file,
                      calls[i - 1].call_line);
    }
    return inlined + 1;
}

} // namespace orvane_symbols
