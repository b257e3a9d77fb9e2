/*
 * Reads the parts of a unit on first demand and keeps them in it: abbreviations and top DIE in
 * prepare, the line table in lines_of, the functions in function_at. The outcome is kept as a
 * state beside the part, so a failed read is not tried again. lines_of and function_at go through
 * prepare first, since it supplies the abbreviations and bases that later decoding needs.
 * read_functions leaves its array sorted by low address for function_at to search.
 */
#include "dwarf_units.h"

#include <stdlib.h>

#include "heap.h"

namespace orvane_symbols {
namespace dwarf {

bool prepare(module& m, unit& u)
{
    if (u.abbrevs_state == not_read)
        u.abbrevs_state = read_abbreviations(m.s.abbrev, u.abbrev_offset, u.abbrevs) ? read_ok : read_failed;
    if (u.abbrevs_state != read_ok)
        return false;
    if (u.top != not_read)
        return u.top == read_ok;
    u.top = read_failed;
    cursor c = die_cursor(m, u, u.first_die);
    die d;
    if (!read_die(c, u.abbrevs, u.ranges.forms, d) || d.tag == 0)
        return false;
    form_context& f = u.ranges.forms;
    // The bases first: the unit's own indexed values count from them.
    f.str_offsets_base = f.addr_base = u.ranges.rnglists_base = u.ranges.base = 0;
    if (d.has(at_str_offsets_base))
        number_of(d.values[at_str_offsets_base], f.str_offsets_base);
    if (d.has(at_addr_base))
        number_of(d.values[at_addr_base], f.addr_base);
    if (d.has(at_rnglists_base))
        number_of(d.values[at_rnglists_base], u.ranges.rnglists_base);
    // An indexed low_pc is looked up through addr_base, and an indexed comp_dir through
    // str_offsets_base, so both come after those are set.
    if (d.has(at_low_pc))
        address_of(d.values[at_low_pc], f, u.ranges.base);
    u.has_lines = d.has(at_stmt_list) && number_of(d.values[at_stmt_list], u.stmt_list);
    u.comp_dir = d.has(at_comp_dir) ? string_of(d.values[at_comp_dir], f) : nullptr;
    u.top = read_ok;
    return true;
}

const line_table* lines_of(module& m, unit& u)
{
    if (u.lines_state == not_read) {
        u.lines_state = read_failed;
        if (prepare(m, u) && u.has_lines && read_line_table(m.s, u.stmt_list, u.comp_dir, m.image, u.lines))
            u.lines_state = read_ok;
    }
    return u.lines_state == read_ok ? &u.lines : nullptr;
}

namespace {

int by_low(const void* a, const void* b)
{
    const uint32_t x = static_cast<const function_range*>(a)->low, y = static_cast<const function_range*>(b)->low;
    return x < y ? -1 : x > y ? 1 : 0;
}

// Every subprogram DIE of the unit with code, in one pass over its DIEs.
bool read_functions(module& m, unit& u)
{
    cursor c = die_cursor(m, u, u.first_die);
    die d;
    uint64_t depth = 0;
    while (c.ok() && !c.at_end()) {
        if (!read_die(c, u.abbrevs, u.ranges.forms, d))
            break;
        // A null entry closes a list of children; at depth 0 no list is open, so the walk is over.
        if (d.tag == 0) {
            if (depth == 0)
                break;
            --depth;
            continue;
        }
        if (d.tag == tag_subprogram && (d.has(at_low_pc) || d.has(at_ranges))) {
            if (!code_ranges(d, u.ranges, m.scratch))
                return false;
            for (uint32_t r = 0; r < m.scratch.count; ++r) {
                function_range f = {0, 0, d.offset};
                // A range that image_rvas rejects is passed over; only a failed append ends the
                // pass with false.
                if (image_rvas(m, m.scratch.items[r].low, m.scratch.items[r].high, f.low, f.high) &&
                    !append(u.functions, u.function_count, u.function_capacity, f))
                    return false;
            }
        }
        if (d.children)
            ++depth;
    }
    qsort(u.functions, u.function_count, sizeof(function_range), by_low);
    return true;
}

} // namespace

const function_range* function_at(module& m, unit& u, uint32_t rva)
{
    if (u.functions_state == not_read) {
        u.functions_state = prepare(m, u) && read_functions(m, u) ? read_ok : read_failed;
        // Drops what a failed pass had gathered: those ranges are not sorted yet, and the search
        // below still runs, finding nothing in an empty array.
        if (u.functions_state == read_failed) {
            release(u.functions);
            u.functions = nullptr;
            u.function_count = u.function_capacity = 0;
        }
    }
    uint32_t low = 0, high = u.function_count;
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        if (u.functions[mid].low <= rva)
            low = mid + 1;
        else
            high = mid;
    }
    // The last range starting at or before rva is the only candidate: with [0x1000, 0x1040) and
    // [0x1100, 0x1180), 0x1050 gives low 1 and is refused as past 0x1040.
    return low > 0 && rva < u.functions[low - 1].high ? &u.functions[low - 1] : nullptr;
}

} // namespace dwarf
} // namespace orvane_symbols
