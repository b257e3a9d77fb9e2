// Attribute values of DWARF 2 to 5 as their forms encode them, and what they point at: strings in
// the string sections, addresses in .debug_addr, DIEs in .debug_info. Every pointer is checked
// against its section; a value that points outside gives nothing.
#ifndef ORVANE_SYMBOLS_DWARF_FORMS_H
#define ORVANE_SYMBOLS_DWARF_FORMS_H

#include <stdint.h>

#include "dwarf_cursor.h"

namespace orvane_symbols {
namespace dwarf {

// The sections of a module that the reader uses; an absent one is empty.
struct sections {
    bytes info, abbrev, line, str, line_str, aranges, ranges, rnglists, addr, str_offsets;
};

// What a form is read in: the formats of its unit (or line table) and the bases that the
// indexed forms (DWARF 5) count from.
struct form_context {
    const sections* s;
    uint64_t unit_offset; // of the unit in .debug_info: unit-relative references count from it
    unsigned version;
    unsigned address_size;
    unsigned offset_size;
    uint64_t str_offsets_base;
    uint64_t addr_base;
};

enum value_class : uint8_t {
    class_none,      // read and skipped: a block, an expression, a form of no use here
    class_constant,  // u (a signed form's value as it is, two's complement)
    class_address,   // u: an address, or an index into .debug_addr (indexed)
    class_reference, // u: the offset of a DIE in .debug_info
    class_string,    // text, or u: an offset into .debug_str / .debug_line_str, or an index
    class_offset,    // u: an offset into another section (sec_offset)
    class_list_index,// u: an index into the unit's range or location list offsets
    class_flag,      // u: 0 or 1
};

struct value {
    value_class kind;
    bool indexed;      // an address or string given by index (DWARF 5)
    bool line_strings; // a string offset into .debug_line_str rather than .debug_str
    uint64_t u;
    const char* text;  // an inline string
};

// Reads a value of `form` at the cursor (`implicit` is DW_FORM_implicit_const's, kept in the
// abbreviation). False, with the cursor failed, for a form this reader does not know: the
// rest of the DIE cannot be found then.
bool read_value(cursor& c, uint64_t form, int64_t implicit, const form_context& ctx, value& out);

// The string a value names, or null.
const char* string_of(const value& v, const form_context& ctx);

// The address a value names; false when it names none.
bool address_of(const value& v, const form_context& ctx, uint64_t& out);

// The number a constant, offset or flag value holds; false for other classes.
inline bool number_of(const value& v, uint64_t& out)
{
    if (v.kind != class_constant && v.kind != class_offset && v.kind != class_flag)
        return false;
    out = v.u;
    return true;
}

} // namespace dwarf
} // namespace orvane_symbols

#endif
