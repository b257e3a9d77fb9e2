#include "dwarf_ranges.h"

#include "heap.h"

namespace orvane_symbols {
namespace dwarf {
namespace {

bool add(range_list& out, uint64_t low, uint64_t high)
{
    return low >= high || append(out.items, out.count, out.capacity, address_range{low, high});
}

// DWARF 2 to 4: pairs of addresses, relative to the base; a pair whose first is all ones sets a
// new base; 0, 0 ends the list.
bool read_ranges(const range_context& ctx, uint64_t offset, range_list& out)
{
    const unsigned size = ctx.forms.address_size;
    const uint64_t base_marker = size >= 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * size)) - 1;
    cursor c(ctx.forms.s->ranges, offset);
    uint64_t base = ctx.base;
    while (c.ok()) {
        const uint64_t first = c.fixed(size), second = c.fixed(size);
        if (!c.ok() || (first == 0 && second == 0))
            break;
        if (first == base_marker)
            base = second;
        else if (!add(out, base + first, base + second))
            return false;
    }
    return true;
}

enum : uint8_t {
    rle_end_of_list,
    rle_base_addressx,
    rle_startx_endx,
    rle_startx_length,
    rle_offset_pair,
    rle_base_address,
    rle_start_end,
    rle_start_length,
};

// An address of .debug_addr by index, for the list's entries that give one.
uint64_t indexed_address(const range_context& ctx, uint64_t index, bool& ok)
{
    value v = {class_address, true, false, index, nullptr};
    uint64_t address = 0;
    ok = ok && address_of(v, ctx.forms, address);
    return address;
}

// DWARF 5: entries of a kind each, until the end entry.
bool read_rnglists(const range_context& ctx, uint64_t offset, range_list& out)
{
    const unsigned size = ctx.forms.address_size;
    cursor c(ctx.forms.s->rnglists, offset);
    uint64_t base = ctx.base;
    bool ok = true;
    while (c.ok() && ok) {
        const uint8_t kind = c.u8();
        uint64_t low = 0, high = 0;
        switch (kind) {
        case rle_end_of_list: return true;
        case rle_base_addressx: base = indexed_address(ctx, c.uleb(), ok); continue;
        case rle_base_address: base = c.fixed(size); continue;
        case rle_startx_endx:
            low = indexed_address(ctx, c.uleb(), ok);
            high = indexed_address(ctx, c.uleb(), ok);
            break;
        case rle_startx_length:
            low = indexed_address(ctx, c.uleb(), ok);
            high = low + c.uleb();
            break;
        case rle_offset_pair:
            low = base + c.uleb();
            high = base + c.uleb();
            break;
        case rle_start_end:
            low = c.fixed(size);
            high = c.fixed(size);
            break;
        case rle_start_length:
            low = c.fixed(size);
            high = low + c.uleb();
            break;
        default: return true; // unknown: nothing after it can be read
        }
        if (c.ok() && ok && !add(out, low, high))
            return false;
    }
    return true;
}

} // namespace

bool code_ranges(const die& d, const range_context& ctx, range_list& out)
{
    out.count = 0;
    uint64_t low = 0, high = 0;
    if (d.has(at_low_pc) && d.has(at_high_pc) && address_of(d.values[at_low_pc], ctx.forms, low)) {
        const value& h = d.values[at_high_pc];
        // DWARF 4 on: a constant high_pc is the size of the code.
        if (h.kind == class_constant)
            return add(out, low, low + h.u);
        return !address_of(h, ctx.forms, high) || add(out, low, high);
    }
    if (!d.has(at_ranges))
        return true;
    const value& r = d.values[at_ranges];
    if (ctx.forms.version < 5) {
        uint64_t offset = 0;
        return !number_of(r, offset) || read_ranges(ctx, offset, out);
    }
    uint64_t offset = 0;
    if (r.kind == class_list_index) {
        // The unit's table of offsets, each counted from its base.
        const unsigned size = ctx.forms.offset_size;
        if (r.u > ctx.forms.s->rnglists.size / size)
            return true;
        cursor c(ctx.forms.s->rnglists, ctx.rnglists_base + r.u * size);
        offset = ctx.rnglists_base + c.fixed(size);
        if (!c.ok())
            return true;
    } else if (!number_of(r, offset)) {
        return true;
    }
    return read_rnglists(ctx, offset, out);
}

} // namespace dwarf
} // namespace orvane_symbols
