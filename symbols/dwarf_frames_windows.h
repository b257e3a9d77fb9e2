// Frames of a module with DWARF, named from the library's own reader of it: the function that
// holds the code, the functions inlined there with the lines of their calls, and the line in
// effect at the address.
#ifndef ORVANE_SYMBOLS_DWARF_FRAMES_WINDOWS_H
#define ORVANE_SYMBOLS_DWARF_FRAMES_WINDOWS_H

#include <orvane/stacktrace/symbols.h>

#include "dwarf_scopes.h"
#include "session_windows.h"

namespace orvane_symbols {

struct dwarf_answer {
    dwarf::module* reader;
    DWORD64 base; // of the module loaded
    uint32_t rva; // of the address looked up
    dwarf::location where;
};

// What the module's DWARF says of `lookup`; false when it names no function there (or the
// module has none, or the session may not use the reader).
bool dwarf_at(session& s, module_facts& module, DWORD64 lookup, dwarf_answer& out);

// Entry `index` of the chain, innermost first (index `where.count - 1` is the function that
// holds the code): the function's name and the line, into `out`, whose module fields are set
// already. Returns what it found (ORVANE_SYMBOLS_FUNCTION, _LINE).
unsigned dwarf_entry(dwarf_answer& a, unsigned index, orvane_symbols_frame& out);

} // namespace orvane_symbols

#endif
