// What a module's DWARF says of one address: the function that holds it, the functions inlined
// there (each with the file and line of its call) and the line in effect at it. No recursion
// and no allocation beyond the module's own indexes (read once per unit).
#ifndef ORVANE_SYMBOLS_DWARF_SCOPES_H
#define ORVANE_SYMBOLS_DWARF_SCOPES_H

#include <stddef.h>
#include <stdint.h>

#include "dwarf_units.h"

namespace orvane_symbols {
namespace dwarf {

// Inlined calls deeper than this at one address are left out (the outer ones are kept).
const unsigned max_scopes = 16;

struct scope {
    uint64_t die;
    uint64_t call_file, call_line; // of an inlined call; 0 for the function that holds the code
};

struct location {
    unit* u;
    uint32_t function_low;     // start of the function's range that holds the address (RVA)
    unsigned count;            // scopes[0] is the function, scopes[count - 1] the innermost call
    scope scopes[max_scopes];
};

// False when no function of the module's DWARF holds `rva`.
bool locate(module& m, uint32_t rva, location& out);

// The name of the function a scope's DIE stands for: its linkage name demangled (in the GCC
// ABI's build), else its name, looked for through DW_AT_abstract_origin and DW_AT_specification.
// False when there is none.
bool name_of(module& m, const unit& u, uint64_t die, char* out, size_t size);

// The file and line in effect at `rva` in the unit's line table; false when none is.
bool line_at(module& m, unit& u, uint32_t rva, char* file, size_t size, uint32_t& line);

// The path of a file the unit's line table numbers (DW_AT_call_file).
bool unit_file(module& m, unit& u, uint64_t file, char* out, size_t size);

} // namespace dwarf
} // namespace orvane_symbols

#endif
