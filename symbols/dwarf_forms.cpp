/*
 * Decodes an attribute value by its form, and resolves it to a string or an address in a separate
 * step. read_value moves the cursor past the value, so that the next attribute can be read, and
 * keeps the raw number with its class and flags. string_of and address_of later follow that number
 * into the module's sections. Only they use the context's two bases, so an indexed value can be
 * read before its unit's bases are known.
 */
#include "dwarf_forms.h"

namespace orvane_symbols {
namespace dwarf {
namespace {

enum : uint64_t {
    form_addr = 0x01, form_block2 = 0x03, form_block4 = 0x04, form_data2 = 0x05, form_data4 = 0x06,
    form_data8 = 0x07, form_string = 0x08, form_block = 0x09, form_block1 = 0x0a, form_data1 = 0x0b,
    form_flag = 0x0c, form_sdata = 0x0d, form_strp = 0x0e, form_udata = 0x0f, form_ref_addr = 0x10,
    form_ref1 = 0x11, form_ref2 = 0x12, form_ref4 = 0x13, form_ref8 = 0x14, form_ref_udata = 0x15,
    form_indirect = 0x16, form_sec_offset = 0x17, form_exprloc = 0x18, form_flag_present = 0x19,
    form_strx = 0x1a, form_addrx = 0x1b, form_ref_sup4 = 0x1c, form_strp_sup = 0x1d, form_data16 = 0x1e,
    form_line_strp = 0x1f, form_ref_sig8 = 0x20, form_implicit_const = 0x21, form_loclistx = 0x22,
    form_rnglistx = 0x23, form_ref_sup8 = 0x24, form_strx1 = 0x25, form_strx2 = 0x26, form_strx3 = 0x27,
    form_strx4 = 0x28, form_addrx1 = 0x29, form_addrx2 = 0x2a, form_addrx3 = 0x2b, form_addrx4 = 0x2c,
    form_gnu_addr_index = 0x1f01, form_gnu_str_index = 0x1f02, form_gnu_ref_alt = 0x1f20,
    form_gnu_strp_alt = 0x1f21,
};

// A form may name another form (DW_FORM_indirect): a few in a row, never a loop.
const int max_indirections = 4;

// Leaves the flags at the false that read_value gave them; a case that needs one sets it itself.
void set(value& out, value_class kind, uint64_t u)
{
    out.kind = kind;
    out.u = u;
}

} // namespace

bool read_value(cursor& c, uint64_t form, int64_t implicit, const form_context& ctx, value& out)
{
    // Reset in full because callers reuse a value: read_die reads every attribute it has no slot
    // for into the same one.
    out.kind = class_none;
    out.indexed = false;
    out.line_strings = false;
    out.u = 0;
    out.text = nullptr;
    // Up to four forms are read here; when the fourth is DW_FORM_indirect again, i reaches 4 and
    // the cursor fails. A read cut short gives form 0, which ends the loop and fails in the
    // default case.
    for (int i = 0; form == form_indirect; ++i) {
        if (i == max_indirections) {
            c.fail();
            return false;
        }
        form = c.uleb();
    }
    switch (form) {
    case form_addr: set(out, class_address, c.fixed(ctx.address_size)); break;
    case form_data1: set(out, class_constant, c.u8()); break;
    case form_data2: set(out, class_constant, c.u16()); break;
    case form_data4: set(out, class_constant, c.u32()); break;
    case form_data8: set(out, class_constant, c.u64()); break;
    // Wider than u can hold, so it is read past and stays class_none.
    case form_data16: c.skip(16); break;
    case form_sdata: set(out, class_constant, uint64_t(c.sleb())); break;
    case form_udata: set(out, class_constant, c.uleb()); break;
    case form_implicit_const: set(out, class_constant, uint64_t(implicit)); break;
    case form_flag: set(out, class_flag, c.u8() != 0); break;
    case form_flag_present: set(out, class_flag, 1); break;
    case form_string:
        out.text = c.string();
        out.kind = out.text ? class_string : class_none;
        break;
    case form_strp: set(out, class_string, c.fixed(ctx.offset_size)); break;
    case form_line_strp:
        set(out, class_string, c.fixed(ctx.offset_size));
        out.line_strings = true;
        break;
    // For the indexed forms u is an index into a table of offsets or addresses, not yet an offset
    // or address itself.
    case form_strx:
    case form_gnu_str_index: set(out, class_string, c.uleb()); out.indexed = true; break;
    case form_strx1: set(out, class_string, c.u8()); out.indexed = true; break;
    case form_strx2: set(out, class_string, c.u16()); out.indexed = true; break;
    case form_strx3: set(out, class_string, c.fixed(3)); out.indexed = true; break;
    case form_strx4: set(out, class_string, c.u32()); out.indexed = true; break;
    case form_addrx:
    case form_gnu_addr_index: set(out, class_address, c.uleb()); out.indexed = true; break;
    case form_addrx1: set(out, class_address, c.u8()); out.indexed = true; break;
    case form_addrx2: set(out, class_address, c.u16()); out.indexed = true; break;
    case form_addrx3: set(out, class_address, c.fixed(3)); out.indexed = true; break;
    case form_addrx4: set(out, class_address, c.u32()); out.indexed = true; break;
    // Made absolute here, so users of a reference need not know its unit: 0x2a in a unit at 0x1000
    // becomes 0x102a.
    case form_ref1: set(out, class_reference, ctx.unit_offset + c.u8()); break;
    case form_ref2: set(out, class_reference, ctx.unit_offset + c.u16()); break;
    case form_ref4: set(out, class_reference, ctx.unit_offset + c.u32()); break;
    case form_ref8: set(out, class_reference, ctx.unit_offset + c.u64()); break;
    case form_ref_udata: set(out, class_reference, ctx.unit_offset + c.uleb()); break;
    // DWARF 2 wrote a reference across units in the size of an address.
    case form_ref_addr: set(out, class_reference, c.fixed(ctx.version == 2 ? ctx.address_size : ctx.offset_size)); break;
    // In other files (a supplementary or alternate one), or a type unit: read past, unused.
    case form_ref_sig8: c.skip(8); break;
    case form_ref_sup4: c.skip(4); break;
    case form_ref_sup8: c.skip(8); break;
    case form_strp_sup:
    case form_gnu_ref_alt:
    case form_gnu_strp_alt: c.skip(ctx.offset_size); break;
    case form_sec_offset: set(out, class_offset, c.fixed(ctx.offset_size)); break;
    case form_loclistx: c.uleb(); break;
    case form_rnglistx: set(out, class_list_index, c.uleb()); break;
    // The length is read before the skip starts. If the length itself is cut short it reads as 0,
    // and skip(0) leaves the cursor failed.
    case form_block1: c.skip(c.u8()); break;
    case form_block2: c.skip(c.u16()); break;
    case form_block4: c.skip(c.u32()); break;
    case form_block:
    case form_exprloc: c.skip(c.uleb()); break;
    // The size of an unknown form is unknown too, so reading on would take this value's bytes for
    // the next attribute.
    default: c.fail(); break;
    }
    // One check serves all the cases above: a read past the end returned 0, which must not pass
    // for a real value.
    if (!c.ok())
        out.kind = class_none;
    return c.ok();
}

const char* string_of(const value& v, const form_context& ctx)
{
    if (v.kind != class_string)
        return nullptr;
    if (v.text)
        return v.text;
    if (v.line_strings)
        return string_at(ctx.s->line_str, v.u);
    if (!v.indexed)
        return string_at(ctx.s->str, v.u);
    // DWARF 5's string offsets table: the unit's base, then an offset per index.
    if (v.u > ctx.s->str_offsets.size / ctx.offset_size)
        return nullptr;
    // The bound above keeps the product from wrapping round 64 bits; the cursor then rejects an
    // entry outside the section. With base 8 and 4-byte offsets, index 3 is read at 8 + 3 * 4 =
    // 20.
    cursor c(ctx.s->str_offsets, ctx.str_offsets_base + v.u * ctx.offset_size);
    const uint64_t offset = c.fixed(ctx.offset_size);
    return c.ok() ? string_at(ctx.s->str, offset) : nullptr;
}

bool address_of(const value& v, const form_context& ctx, uint64_t& out)
{
    if (v.kind != class_address)
        return false;
    if (!v.indexed) {
        out = v.u;
        return true;
    }
    // Zero is ruled out before the division. The bound lets an index one past the last entry
    // through: with 16 bytes of 8-byte addresses and base 0, index 2 starts at the end and the
    // read below fails.
    if (ctx.address_size == 0 || v.u > ctx.s->addr.size / ctx.address_size)
        return false;
    cursor c(ctx.s->addr, ctx.addr_base + v.u * ctx.address_size);
    // Set to 0 when the read fails, so only the result tells whether `out` is an address.
    out = c.fixed(ctx.address_size);
    return c.ok();
}

} // namespace dwarf
} // namespace orvane_symbols
