/*
 * Names a frame in two steps: dwarf_at turns an address into an offset in the image and locates
 * the scopes there, then dwarf_entry fills a frame for one entry of that chain. dwarf_entry relies
 * on the reader, offset and location that a successful dwarf_at left in the answer.
 */
#include "dwarf_frames_windows.h"

#include "dwarf_modules_windows.h"

namespace orvane_symbols {

bool dwarf_at(session& s, module_facts& module, DWORD64 lookup, dwarf_answer& out)
{
    out.reader = dwarf_reader(s, module);
    out.base = reinterpret_cast<DWORD64>(module.module);
    // The order matters: below the base, the unsigned subtraction would wrap.
    if (!out.reader || lookup < out.base || lookup - out.base >= out.reader->image.size)
        return false;
    out.rva = uint32_t(lookup - out.base);
    return dwarf::locate(*out.reader, out.rva, out.where);
}

unsigned dwarf_entry(dwarf_answer& a, unsigned index, orvane_symbols_frame& out)
{
    const dwarf::location& w = a.where;
    if (index >= w.count)
        return 0;
    // Scopes are stored outermost first: of three, index 0 takes scope 2 and index 2 takes scope
    // 0.
    const unsigned j = w.count - 1 - index;
    unsigned found = 0;
    if (dwarf::name_of(*a.reader, *w.u, w.scopes[j].die, out.function, sizeof out.function)) {
        out.function_offset = reinterpret_cast<DWORD64>(out.address) - (a.base + w.function_low);
        found |= ORVANE_SYMBOLS_FUNCTION;
    }
    // The innermost function at the line in effect at the address; each one further out at the
    // line of the call inlined into it.
    uint32_t line = 0;
    bool have = false;
    if (j + 1 == w.count) {
        have = dwarf::line_at(*a.reader, *w.u, a.rva, out.file, sizeof out.file, line);
    } else {
        // The next scope inwards was inlined into this one, so it carries the call's file and
        // line.
        const dwarf::scope& call = w.scopes[j + 1];
        line = uint32_t(call.call_line);
        have = line && call.call_line <= UINT32_MAX &&
               dwarf::unit_file(*a.reader, *w.u, call.call_file, out.file, sizeof out.file);
    }
    if (have) {
        out.line = line;
        found |= ORVANE_SYMBOLS_LINE;
    } else {
        out.file[0] = '\0';
        out.line = 0;
    }
    return found;
}

} // namespace orvane_symbols
