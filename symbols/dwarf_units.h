// A module's compile units (.debug_info) and which one holds an address: from .debug_aranges
// for the units it lists, else from the ranges of each unit's own DIE, an index built once per
// module (dwarf_units.cpp). What a unit needs (its abbreviations, its line table, its functions'
// ranges) is read the first time an address in it is asked about, and kept
// (dwarf_unit_contents.cpp).
#ifndef ORVANE_SYMBOLS_DWARF_UNITS_H
#define ORVANE_SYMBOLS_DWARF_UNITS_H

#include <stdint.h>

#include "dwarf_dies.h"
#include "dwarf_lines.h"
#include "dwarf_ranges.h"

namespace orvane_symbols {
namespace dwarf {

// The code of a function (a range of it): where its DIE is.
struct function_range {
    uint32_t low, high;
    uint64_t die;
};

enum read_state : uint8_t { not_read, read_ok, read_failed };

struct unit {
    uint64_t end;        // past its last byte in .debug_info
    uint64_t first_die;
    uint64_t abbrev_offset;
    range_context ranges; // its formats and bases
    uint64_t stmt_list;
    const char* comp_dir;
    bool has_lines;
    read_state top, abbrevs_state, lines_state, functions_state;
    abbreviations abbrevs;
    line_table lines;
    function_range* functions; // by low
    uint32_t function_count, function_capacity;
};

struct unit_span {
    uint32_t low, high;
    uint32_t unit;
};

struct module {
    sections s;
    image_span image;
    unit* units; // by offset
    uint32_t unit_count, unit_capacity;
    unit_span* spans; // by low
    uint32_t span_count, span_capacity;
    range_list scratch;
};

// Reads the units' headers and the index of their ranges. False when memory ran out or no unit
// could be read (`out` then holds nothing).
bool open_module(const sections& s, image_span image, module& out);
void close_module(module& m);

// The unit that holds `rva`, or null.
unit* unit_at(module& m, uint32_t rva);
// The unit whose DIEs hold `offset` of .debug_info, with its own DIE and abbreviations read;
// null when there is none or it cannot be read.
unit* unit_of_die(module& m, uint64_t offset);

// The unit's abbreviations and its own DIE's facts; false when they cannot be read.
bool prepare(module& m, unit& u);
// The unit's line table, read once; null when it has none or it cannot be read.
const line_table* lines_of(module& m, unit& u);
// The function range that holds `rva` in the unit, from its functions read once; null when none.
const function_range* function_at(module& m, unit& u, uint32_t rva);

// A range of DWARF addresses as RVAs; false for one outside the image (code the linker
// dropped keeps address 0).
inline bool image_rvas(const module& m, uint64_t low, uint64_t high, uint32_t& rva_low, uint32_t& rva_high)
{
    if (low < m.image.base || high <= low || high - m.image.base > m.image.size)
        return false;
    rva_low = uint32_t(low - m.image.base);
    rva_high = uint32_t(high - m.image.base);
    return true;
}

// A cursor on the unit's DIEs at `offset` of .debug_info, which cannot read past the unit.
inline cursor die_cursor(const module& m, const unit& u, uint64_t offset)
{
    return cursor(bytes{m.s.info.data, size_t(u.end)}, offset);
}

} // namespace dwarf
} // namespace orvane_symbols

#endif
