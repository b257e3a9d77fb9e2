#include "dwarf_units.h"

#include <stdlib.h>

#include "heap.h"

namespace orvane_symbols {
namespace dwarf {
namespace {

enum : uint8_t { ut_compile = 1, ut_partial = 3 };

template <typename T>
int by_low(const void* a, const void* b)
{
    const uint32_t x = static_cast<const T*>(a)->low, y = static_cast<const T*>(b)->low;
    return x < y ? -1 : x > y ? 1 : 0;
}

// The unit headers, one after the other; a unit of a kind this reader does not use (a type
// unit, a split unit's skeleton) is kept out. Reading stops at the first malformed header.
bool read_headers(module& m)
{
    cursor c(m.s.info, 0);
    while (c.ok() && !c.at_end()) {
        const uint64_t start = c.offset();
        unsigned offset_size = 4;
        const uint64_t length = c.initial_length(offset_size);
        if (!c.ok() || length > c.left() || length < 2)
            break;
        const uint64_t end = c.offset() + length;
        unit u = unit{};
        u.end = end;
        form_context& f = u.ranges.forms;
        f.s = &m.s;
        f.unit_offset = start;
        f.offset_size = offset_size;
        f.version = c.u16();
        uint8_t kind = ut_compile;
        if (f.version >= 5) {
            kind = c.u8();
            f.address_size = c.u8();
            u.abbrev_offset = c.fixed(offset_size);
        } else {
            u.abbrev_offset = c.fixed(offset_size);
            f.address_size = c.u8();
        }
        u.first_die = c.offset();
        const bool usable = c.ok() && f.version >= 2 && f.version <= 5 && (kind == ut_compile || kind == ut_partial) &&
                            (f.address_size == 4 || f.address_size == 8) && u.first_die < end;
        if (usable && !append(m.units, m.unit_count, m.unit_capacity, u))
            return false;
        c = cursor(m.s.info, end);
    }
    return true;
}

uint32_t unit_index_at(const module& m, uint64_t offset)
{
    uint32_t low = 0, high = m.unit_count;
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        if (m.units[mid].ranges.forms.unit_offset <= offset)
            low = mid + 1;
        else
            high = mid;
    }
    if (low == 0 || offset >= m.units[low - 1].end)
        return UINT32_MAX;
    return low - 1;
}

bool add_span(module& m, uint64_t low, uint64_t high, uint32_t unit_index)
{
    unit_span s = {0, 0, unit_index};
    return !image_rvas(m, low, high, s.low, s.high) || append(m.spans, m.span_count, m.span_capacity, s);
}

// .debug_aranges: sets of (address, length) pairs, each for the unit at its offset. `listed`
// gets a mark for each unit a set names.
bool read_aranges(module& m, bool* listed)
{
    cursor c(m.s.aranges, 0);
    while (c.ok() && !c.at_end()) {
        const uint64_t start = c.offset();
        unsigned offset_size = 4;
        const uint64_t length = c.initial_length(offset_size);
        if (!c.ok() || length > c.left())
            break;
        const uint64_t end = c.offset() + length;
        cursor set(bytes{m.s.aranges.data, size_t(end)}, c.offset());
        set.u16(); // version
        const uint32_t which = unit_index_at(m, set.fixed(offset_size));
        const unsigned address_size = set.u8();
        set.u8(); // segment selector size
        // The pairs start at a multiple of twice the address size from the set's start.
        if (set.ok() && (address_size == 4 || address_size == 8)) {
            const uint64_t misaligned = (set.offset() - start) % (2 * address_size);
            if (misaligned)
                set.skip(2 * address_size - misaligned);
            while (set.ok() && which != UINT32_MAX) {
                const uint64_t address = set.fixed(address_size), size = set.fixed(address_size);
                if (!set.ok() || (address == 0 && size == 0))
                    break;
                if (!add_span(m, address, address + size, which))
                    return false;
                listed[which] = true;
            }
        }
        c = cursor(m.s.aranges, end);
    }
    return true;
}

} // namespace

bool open_module(const sections& s, image_span image, module& out)
{
    out = module{};
    out.s = s;
    out.image = image;
    bool ok = read_headers(out) && out.unit_count > 0;
    bool* listed = ok ? static_cast<bool*>(allocate(out.unit_count)) : nullptr;
    ok = ok && listed;
    if (ok) {
        for (uint32_t i = 0; i < out.unit_count; ++i)
            listed[i] = false;
        ok = read_aranges(out, listed);
    }
    // Units the aranges leave out: the ranges of their own DIE.
    for (uint32_t i = 0; ok && i < out.unit_count; ++i) {
        if (listed[i] || !prepare(out, out.units[i]))
            continue;
        cursor c = die_cursor(out, out.units[i], out.units[i].first_die);
        die d;
        ok = read_die(c, out.units[i].abbrevs, out.units[i].ranges.forms, d) &&
             code_ranges(d, out.units[i].ranges, out.scratch);
        for (uint32_t r = 0; ok && r < out.scratch.count; ++r)
            ok = add_span(out, out.scratch.items[r].low, out.scratch.items[r].high, i);
        if (!ok && c.ok() == false)
            ok = true; // a unit whose DIE cannot be read holds no address
    }
    release(listed);
    if (!ok) {
        close_module(out);
        return false;
    }
    qsort(out.spans, out.span_count, sizeof(unit_span), by_low<unit_span>);
    return true;
}

void close_module(module& m)
{
    for (uint32_t i = 0; i < m.unit_count; ++i) {
        unit& u = m.units[i];
        free_abbreviations(u.abbrevs);
        free_line_table(u.lines);
        release(u.functions);
    }
    release(m.units);
    release(m.spans);
    release(m.scratch.items);
    m = module{};
}

unit* unit_at(module& m, uint32_t rva)
{
    uint32_t low = 0, high = m.span_count;
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        if (m.spans[mid].low <= rva)
            low = mid + 1;
        else
            high = mid;
    }
    // Spans may nest (a unit's whole range around another's piece): the nearest ones first.
    for (uint32_t i = low, tries = 0; i > 0 && tries < 8; --i, ++tries)
        if (rva < m.spans[i - 1].high)
            return &m.units[m.spans[i - 1].unit];
    return nullptr;
}

unit* unit_of_die(module& m, uint64_t offset)
{
    const uint32_t i = unit_index_at(m, offset);
    if (i == UINT32_MAX || offset < m.units[i].first_die || !prepare(m, m.units[i]))
        return nullptr;
    return &m.units[i];
}

} // namespace dwarf
} // namespace orvane_symbols
