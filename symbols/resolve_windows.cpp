#include "resolve.h"

#include <stddef.h>
#include <string.h>

#include <dbghelp.h>

#include "coff_symbols_windows.h"
#include "dwarf_frames_windows.h"
#include "utf8_windows.h"

namespace orvane_symbols {
namespace {

template <size_t N>
void put(char (&field)[N], const WCHAR* text)
{
    utf8_copy(field, N, text);
}

// A SYMBOL_INFOW with room for a long name, which runs past the one-element array that
// declares it.
struct symbol_buffer {
    union {
        SYMBOL_INFOW info;
        char bytes[sizeof(SYMBOL_INFOW) + 1024 * sizeof(WCHAR)];
    };

    symbol_buffer()
    {
        // DbgHelp fills the rest; the name is read only when it says it found one.
        memset(&info, 0, sizeof info);
        info.SizeOfStruct = sizeof(SYMBOL_INFOW);
        info.MaxNameLen = (sizeof bytes - sizeof(SYMBOL_INFOW)) / sizeof(WCHAR);
    }

    const WCHAR* name() const { return reinterpret_cast<const WCHAR*>(bytes + offsetof(SYMBOL_INFOW, Name)); }
};

void put_function(orvane_symbols_frame& out, const symbol_buffer& symbol, DWORD64 at)
{
    put(out.function, symbol.name());
    out.function_offset = at - symbol.info.Address;
}

bool put_line(orvane_symbols_frame& out, const IMAGEHLP_LINEW64& line)
{
    if (!line.FileName || !line.LineNumber)
        return false;
    put(out.file, line.FileName);
    out.line = line.LineNumber;
    return true;
}

struct empty_line : IMAGEHLP_LINEW64 {
    empty_line()
    {
        memset(this, 0, sizeof(IMAGEHLP_LINEW64));
        SizeOfStruct = sizeof(IMAGEHLP_LINEW64);
    }
};

// The module fields of `out`, and the module, or null when the address lies in no module (or
// its file name cannot be had). The other fields are cleared first: texts empty, numbers 0.
module_facts* locate(session& s, const void* address, bool return_address, orvane_symbols_frame& out)
{
    out.address = address;
    out.module[0] = out.function[0] = out.file[0] = '\0';
    out.module_offset = out.function_offset = 0;
    out.line = 0;
    const DWORD64 at = reinterpret_cast<DWORD64>(address);
    const DWORD64 lookup = return_address ? at - 1 : at;
    if (at == 0 || lookup == 0)
        return nullptr;
    // The loader, not DbgHelp, says which module holds the address: it answers for any address
    // without touching it, so an unmapped or wild one never reaches DbgHelp.
    module_facts* module = s.module_at(reinterpret_cast<const void*>(lookup));
    if (!module)
        return nullptr;
    // The name up to its NUL: the rest of the facts' buffer holds nothing of the caller's.
    size_t i = 0;
    for (; i + 1 < sizeof out.module && module->name[i]; ++i)
        out.module[i] = module->name[i];
    out.module[i] = '\0';
    out.module_offset = at - reinterpret_cast<DWORD64>(module->module);
    return module;
}

// Function and line of the code at `lookup`, as DbgHelp tells them without inline frames. Code
// that DbgHelp names nothing in may still have a function symbol in the image file.
unsigned function_and_line(session& s, HMODULE module, DWORD64 lookup, orvane_symbols_frame& out)
{
    const DWORD64 at = reinterpret_cast<DWORD64>(out.address);
    unsigned found = ORVANE_SYMBOLS_MODULE;
    symbol_buffer symbol;
    DWORD64 displacement = 0, start = 0;
    if (SymFromAddrW(s.process(), lookup, &displacement, &symbol.info) && symbol.name()[0]) {
        put_function(out, symbol, at);
        found |= ORVANE_SYMBOLS_FUNCTION;
    } else if (coff_function_at(module, lookup, out.function, sizeof out.function, start)) {
        out.function_offset = at - start;
        found |= ORVANE_SYMBOLS_FUNCTION;
    }
    empty_line line;
    DWORD column = 0;
    if (SymGetLineFromAddrW64(s.process(), lookup, &column, &line) && put_line(out, line))
        found |= ORVANE_SYMBOLS_LINE;
    return found;
}

// One inlined function of the chain: `context` names it among the inline frames at `lookup`.
void inlined_entry(session& s, const inline_frame_functions& f, DWORD64 lookup, DWORD context,
                   orvane_symbols_frame& out)
{
    const DWORD64 at = reinterpret_cast<DWORD64>(out.address);
    symbol_buffer symbol;
    DWORD64 displacement = 0;
    if (f.from_inline_context(s.process(), lookup, context, &displacement, &symbol.info) && symbol.name()[0])
        put_function(out, symbol, at);
    empty_line line;
    DWORD column = 0;
    if (f.line_from_inline_context(s.process(), lookup, context, 0, &column, &line))
        put_line(out, line);
}

// What the module's DWARF left out of the function that holds the code, from DbgHelp.
unsigned complete(session& s, module_facts& module, DWORD64 lookup, unsigned found, orvane_symbols_frame& out)
{
    const unsigned both = ORVANE_SYMBOLS_FUNCTION | ORVANE_SYMBOLS_LINE;
    if ((found & both) == both || !s.knows(module))
        return found;
    orvane_symbols_frame other = out;
    const unsigned more = function_and_line(s, module.module, lookup, other);
    if (!(found & ORVANE_SYMBOLS_FUNCTION) && (more & ORVANE_SYMBOLS_FUNCTION)) {
        memcpy(out.function, other.function, sizeof out.function);
        out.function_offset = other.function_offset;
    }
    if (!(found & ORVANE_SYMBOLS_LINE) && (more & ORVANE_SYMBOLS_LINE)) {
        memcpy(out.file, other.file, sizeof out.file);
        out.line = other.line;
    }
    return found | more;
}

} // namespace

// A module with DWARF that the library's reader can read is named from it (GCC-ABI modules);
// DbgHelp names the others (PDBs) and what the reader cannot.
unsigned resolve(session& s, const void* address, bool return_address, orvane_symbols_frame& out)
{
    module_facts* module = locate(s, address, return_address, out);
    if (!module)
        return 0;
    const DWORD64 at = reinterpret_cast<DWORD64>(address);
    const DWORD64 lookup = return_address ? at - 1 : at;
    dwarf_answer dwarf;
    if (dwarf_at(s, *module, lookup, dwarf))
        return complete(s, *module, lookup, ORVANE_SYMBOLS_MODULE | dwarf_entry(dwarf, dwarf.where.count - 1, out), out);
    if (!s.knows(*module))
        return ORVANE_SYMBOLS_MODULE;
    return function_and_line(s, module->module, lookup, out);
}

// The inlined functions at the call come first, innermost first, from DbgHelp's inline-frame
// functions; the function that holds the code comes last, as resolve() names it. A DbgHelp
// without those functions, or one that finds no inline frame there, gives the frame alone.
size_t resolve_chain(session& s, const void* return_address, size_t first, orvane_symbols_frame* out, size_t count)
{
    // Most chains are one entry long, asked for whole: that one is filled in place.
    orvane_symbols_frame scratch;
    orvane_symbols_frame& frame = count > 0 && first == 0 ? out[0] : scratch;
    module_facts* module = locate(s, return_address, true, frame);
    if (!module)
        return 0;
    const DWORD64 lookup = reinterpret_cast<DWORD64>(return_address) - 1;
    dwarf_answer dwarf;
    if (dwarf_at(s, *module, lookup, dwarf)) {
        const unsigned length = dwarf.where.count;
        const orvane_symbols_frame blank = frame;
        for (size_t i = first; i < first + count && i < length; ++i) {
            orvane_symbols_frame& entry = out[i - first];
            entry = blank;
            const unsigned found = dwarf_entry(dwarf, unsigned(i), entry);
            if (i + 1 == length)
                complete(s, *module, lookup, ORVANE_SYMBOLS_MODULE | found, entry);
        }
        return length;
    }
    if (!s.knows(*module))
        return 1;
    // The function that holds the code first: DbgHelp reads a module's debug information at
    // the first lookup in it (deferred loads), and until then knows of no inline frame there.
    function_and_line(s, module->module, lookup, frame);
    const inline_frame_functions* f = s.inline_frames();
    DWORD inlined = f ? f->include_inline_trace(s.process(), lookup) : 0;
    DWORD context = 0, frame_index = 0;
    if (inlined && !f->query_inline_trace(s.process(), lookup, 0, lookup, lookup, &context, &frame_index))
        inlined = 0;
    if (inlined == 0)
        return 1;
    // Inlined functions outside the range asked for are not looked up: a long chain is asked
    // for in parts.
    const orvane_symbols_frame outer = frame;
    for (size_t i = first; i < first + count && i <= inlined; ++i) {
        orvane_symbols_frame& entry = out[i - first];
        entry = outer;
        if (i < inlined) {
            entry.function[0] = entry.file[0] = '\0';
            entry.function_offset = 0;
            entry.line = 0;
            inlined_entry(s, *f, lookup, context + DWORD(i), entry);
        }
    }
    return size_t(inlined) + 1;
}

} // namespace orvane_symbols
