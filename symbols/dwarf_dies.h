// A unit's abbreviations (.debug_abbrev) and its DIEs read through them: each DIE's tag, whether
// children follow, and the few attributes the reader looks at; the others are read past.
#ifndef ORVANE_SYMBOLS_DWARF_DIES_H
#define ORVANE_SYMBOLS_DWARF_DIES_H

#include <stdint.h>

#include "dwarf_forms.h"

namespace orvane_symbols {
namespace dwarf {

enum : uint32_t {
    tag_compile_unit = 0x11,
    tag_partial_unit = 0x3c,
    tag_subprogram = 0x2e,
    tag_inlined_subroutine = 0x1d,
};

struct attribute_spec {
    uint32_t name;
    uint32_t form;
    int64_t implicit; // DW_FORM_implicit_const's value
};

struct abbreviation {
    uint64_t code;
    uint32_t tag;
    bool children;
    uint32_t first_spec;
    uint32_t spec_count;
};

struct abbreviations {
    abbreviation* items; // by code
    uint32_t count, capacity;
    attribute_spec* specs;
    uint32_t spec_count, spec_capacity;
};

// Reads the table at `offset` of .debug_abbrev. False when it is malformed or memory ran out
// (`out` then holds nothing, freed).
bool read_abbreviations(bytes section, uint64_t offset, abbreviations& out);
void free_abbreviations(abbreviations& a);

// The attributes a DIE may carry that the reader uses.
enum attribute_slot {
    at_name,
    at_linkage_name,
    at_low_pc,
    at_high_pc,
    at_ranges,
    at_abstract_origin,
    at_specification,
    at_call_file,
    at_call_line,
    at_stmt_list,
    at_comp_dir,
    at_str_offsets_base,
    at_addr_base,
    at_rnglists_base,
    slot_count
};

struct die {
    uint64_t offset;
    uint32_t tag; // 0: the end of a list of siblings
    bool children;
    uint32_t present; // a bit per attribute_slot
    value values[slot_count];

    bool has(attribute_slot slot) const { return (present >> slot) & 1; }
};

// Reads the DIE at the cursor. False when it cannot be read (an unknown abbreviation code or
// form, data cut short): the cursor has failed, and nothing after it in the unit can be found.
bool read_die(cursor& c, const abbreviations& a, const form_context& ctx, die& out);

} // namespace dwarf
} // namespace orvane_symbols

#endif
