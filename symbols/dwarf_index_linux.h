// What a module's DWARF says at an address beyond its line: which compile unit holds it when
// the module has no .debug_aranges (Clang writes none), and which functions were inlined there.
// Each part is built once, for a unit when a frame of it first needs it, and answers by binary
// search; libdw's own walk (dwarf_getscopes) reads the unit's whole tree at every call.
#ifndef ORVANE_SYMBOLS_DWARF_INDEX_LINUX_H
#define ORVANE_SYMBOLS_DWARF_INDEX_LINUX_H

#include <stddef.h>

#include <elfutils/libdw.h>

namespace orvane_symbols {

class dwarf_index;

// An empty index of `dwarf`, filled as questions come; null when memory ran out.
dwarf_index* make_dwarf_index(Dwarf* dwarf);
void destroy_dwarf_index(dwarf_index* index);

// The compile unit whose ranges hold `address` (a DWARF address: the module's, without its
// load bias), the first in the order of .debug_info when several do; false when none does.
bool unit_at(dwarf_index& index, Dwarf_Addr address, Dwarf_Die& unit);

// A function inlined at an address, and where it was called from.
struct inlined_call {
    const char* function;  // as the text shows it; null when the DWARF names none
    const char* call_file; // the file of the call, in the function it was inlined into; or null
    int call_line;         // 0 when the DWARF gives none
};

// The functions inlined at `address` in `unit`, innermost first, into `out` (at most `most` of
// them: the innermost ones); returns how many there are at that address.
size_t inlined_calls(dwarf_index& index, Dwarf_Die& unit, Dwarf_Addr address, inlined_call* out, size_t most);

} // namespace orvane_symbols

#endif
