// The functions of one compile unit, read from its DIEs as far as questions need: the unit's
// functions in the order of its DIEs until the one that holds the address asked about, and the
// calls inlined into a function the first time one of its addresses is asked about. A first
// trace reads no more of a unit than its frames need; later ones read nothing again.
#ifndef ORVANE_SYMBOLS_UNIT_FUNCTIONS_LINUX_H
#define ORVANE_SYMBOLS_UNIT_FUNCTIONS_LINUX_H

#include <stddef.h>
#include <stdint.h>

#include <elfutils/libdw.h>

#include "dwarf_index_linux.h"

namespace orvane_symbols {

// A range of a function's code.
struct function_span {
    Dwarf_Addr low, high;
    uint32_t function; // its node
    uint32_t parent;   // the node of the function it lies in (0: the unit itself)
};

// A function (out of line or inlined): its DIE, and once expanded, the spans of the functions
// directly inside it (lexical blocks passed through), sorted by address.
struct function_node {
    Dwarf_Die die;
    uint32_t first_child; // in the unit's `spans`
    uint32_t child_count;
    bool inlined;
    bool expanded;
    bool named;    // `display` and `raw` are set
    char* display; // readable_name of the linkage name, when it differs
    const char* raw;
};

struct unit_functions {
    Dwarf_Off unit;        // the unit's DIE offset
    function_node* nodes;  // node 0 is the unit
    function_span* top;    // the spans of the unit's functions read so far, by address
    function_span* spans;  // those inside them, by parent, then address
    uint32_t node_count, node_capacity;
    uint32_t top_count, top_capacity;
    uint32_t span_count, span_capacity;
    // Where the reading of the unit's own functions stopped: the DIE to read next at each
    // level of the unit and its namespaces. Null once the unit is read to its end.
    Dwarf_Die* cursor;
    int cursor_depth;
};

// Sets up the reading of the unit (`out` zeroed but for `unit`); false when memory ran out.
bool begin_unit_functions(Dwarf_Die& unit_die, unit_functions& out);
void free_unit_functions(unit_functions& u);

// The functions inlined at `address`, innermost first, into `out` (at most `most`); returns how
// many there are. Reads what the answer needs of the unit.
size_t unit_inlined_calls(unit_functions& u, Dwarf_Die& unit_die, Dwarf_Addr address, inlined_call* out,
                          size_t most);

} // namespace orvane_symbols

#endif
