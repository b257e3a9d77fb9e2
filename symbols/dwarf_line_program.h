// The line program of a unit's line table: the state machine run once over its opcodes, its
// rows kept by sequence, each sequence kept only when it lies in the image and in order.
#ifndef ORVANE_SYMBOLS_DWARF_LINE_PROGRAM_H
#define ORVANE_SYMBOLS_DWARF_LINE_PROGRAM_H

#include "dwarf_lines.h"

namespace orvane_symbols {
namespace dwarf {

// What the table's header says of its program (line_range and opcode_base not 0).
struct line_program_header {
    unsigned min_instruction_length;
    int line_base;
    unsigned line_range;
    unsigned opcode_base;
    const unsigned char* opcode_lengths; // of the standard opcodes 1 to opcode_base - 1
};

// Runs the program at the cursor to its end, adding rows and sequences to `t`; false only when
// memory ran out. A program cut short keeps the sequences it finished.
bool run_line_program(cursor& c, const line_program_header& h, unsigned address_size, line_table& t,
                      image_span image);

} // namespace dwarf
} // namespace orvane_symbols

#endif
