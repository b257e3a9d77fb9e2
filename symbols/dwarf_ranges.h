// The code ranges of a DIE: DW_AT_low_pc with DW_AT_high_pc, or DW_AT_ranges, a list in
// .debug_ranges (DWARF 2 to 4) or .debug_rnglists (DWARF 5).
#ifndef ORVANE_SYMBOLS_DWARF_RANGES_H
#define ORVANE_SYMBOLS_DWARF_RANGES_H

#include <stdint.h>

#include "dwarf_dies.h"

namespace orvane_symbols {
namespace dwarf {

struct address_range {
    uint64_t low, high;
};

// A buffer the ranges are read into, kept for the next DIE.
struct range_list {
    address_range* items;
    uint32_t count, capacity;
};

// What a unit's range lists count from.
struct range_context {
    form_context forms;
    uint64_t base;          // the unit's DW_AT_low_pc: the base address of its lists
    uint64_t rnglists_base; // DWARF 5: where the unit's offsets into .debug_rnglists start
};

// The non-empty ranges of `d` into `out` (emptied first). False when memory ran out; a list
// that runs past its section gives the ranges before that point.
bool code_ranges(const die& d, const range_context& ctx, range_list& out);

} // namespace dwarf
} // namespace orvane_symbols

#endif
