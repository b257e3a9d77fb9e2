/*
 * Parses a .debug_abbrev table into abbreviations ordered by code, whose attribute specs lie in
 * one shared array, and decodes DIEs through it. read_die takes the code at the cursor, finds its
 * abbreviation and reads one value per spec in order, since only a value's form tells where the
 * next one starts. Values of the attributes that slot_of knows go into the DIE's slots, the rest
 * into a scratch value. A table must be read before its DIEs and freed after them.
 */
#include "dwarf_dies.h"

#include <stdlib.h>

#include "heap.h"

namespace orvane_symbols {
namespace dwarf {
namespace {

const uint64_t form_implicit_const = 0x21;

int by_code(const void* a, const void* b)
{
    // Compared, not subtracted: the difference of two 64-bit codes need not fit the int that qsort
    // wants.
    const uint64_t x = static_cast<const abbreviation*>(a)->code, y = static_cast<const abbreviation*>(b)->code;
    return x < y ? -1 : x > y ? 1 : 0;
}

// The slot an attribute is kept in, or slot_count for one that is read past.
attribute_slot slot_of(uint32_t name)
{
    switch (name) {
    case 0x03: return at_name;
    case 0x6e: return at_linkage_name;
    case 0x2007: return at_linkage_name; // DW_AT_MIPS_linkage_name, before DWARF 4 named it
    case 0x11: return at_low_pc;
    case 0x12: return at_high_pc;
    case 0x55: return at_ranges;
    case 0x31: return at_abstract_origin;
    case 0x47: return at_specification;
    case 0x58: return at_call_file;
    case 0x59: return at_call_line;
    case 0x10: return at_stmt_list;
    case 0x1b: return at_comp_dir;
    case 0x72: return at_str_offsets_base;
    case 0x73: return at_addr_base;
    case 0x74: return at_rnglists_base;
    default: return slot_count;
    }
}

} // namespace

bool read_abbreviations(bytes section, uint64_t offset, abbreviations& out)
{
    // Overwritten, not freed: a table that `out` still holds must be freed before the call.
    out = abbreviations{};
    cursor c(section, offset);
    bool ok = c.ok(), sorted = true;
    // A table ends with code 0; each entry takes bytes, so the loop ends with the section.
    while (ok) {
        const uint64_t code = c.uleb();
        if (!c.ok() || code == 0)
            break;
        // Braced values are evaluated left to right, so the tag is read before the children byte.
        abbreviation a = {code, uint32_t(c.uleb()), c.u8() != 0, out.spec_count, 0};
        for (;;) {
            const uint64_t name = c.uleb(), form = c.uleb();
            const int64_t implicit = form == form_implicit_const ? c.sleb() : 0;
            if (!c.ok() || (name == 0 && form == 0))
                break;
            // Clamped, not truncated: a name of 0x100000003 would otherwise become 0x03 and pass
            // for at_name.
            const attribute_spec s = {name > UINT32_MAX ? UINT32_MAX : uint32_t(name),
                                      form > UINT32_MAX ? UINT32_MAX : uint32_t(form), implicit};
            if (!append(out.specs, out.spec_count, out.spec_capacity, s)) {
                ok = false;
                break;
            }
            ++a.spec_count;
        }
        sorted = sorted && (out.count == 0 || out.items[out.count - 1].code < code);
        ok = ok && c.ok() && append(out.items, out.count, out.capacity, a);
    }
    if (!ok) {
        free_abbreviations(out);
        return false;
    }
    // The specs stay where they are, as each abbreviation carries its first_spec along.
    if (!sorted)
        qsort(out.items, out.count, sizeof(abbreviation), by_code);
    return true;
}

void free_abbreviations(abbreviations& a)
{
    release(a.items);
    release(a.specs);
    a = abbreviations{};
}

namespace {

const abbreviation* find(const abbreviations& a, uint64_t code)
{
    // Codes usually run 1, 2, 3...: the entry at code - 1 is the one.
    if (code - 1 < a.count && a.items[code - 1].code == code)
        return &a.items[code - 1];
    // Finds the first code not below the one sought: among 1, 2, 5, 9, code 5 narrows to index 2.
    uint32_t low = 0, high = a.count;
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        if (a.items[mid].code < code)
            low = mid + 1;
        else
            high = mid;
    }
    return low < a.count && a.items[low].code == code ? &a.items[low] : nullptr;
}

} // namespace

bool read_die(cursor& c, const abbreviations& a, const form_context& ctx, die& out)
{
    out.offset = c.offset();
    out.tag = 0;
    out.children = false;
    // Only the bits are reset: a slot whose bit is clear may still hold an earlier DIE's value.
    out.present = 0;
    const uint64_t code = c.uleb();
    if (!c.ok())
        return false;
    if (code == 0)
        return true;
    const abbreviation* abbrev = find(a, code);
    if (!abbrev) {
        c.fail();
        return false;
    }
    out.tag = abbrev->tag;
    out.children = abbrev->children;
    value scratch;
    for (uint32_t i = 0; i < abbrev->spec_count; ++i) {
        const attribute_spec& s = a.specs[abbrev->first_spec + i];
        const attribute_slot slot = slot_of(s.name);
        value& v = slot == slot_count ? scratch : out.values[slot];
        if (!read_value(c, s.form, s.implicit, ctx, v))
            return false;
        // Slots 2 and 3 (at_low_pc, at_high_pc) give present 4 | 8 = 12; a skipped block sets no
        // bit.
        if (slot != slot_count && v.kind != class_none)
            out.present |= 1u << slot;
    }
    return true;
}

} // namespace dwarf
} // namespace orvane_symbols
