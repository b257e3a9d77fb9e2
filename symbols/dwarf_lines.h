// A unit's line table (.debug_line, versions 2 to 5): its files and its rows, run once through
// the line program and kept by address, so that the row in effect at an address is a binary
// search away.
#ifndef ORVANE_SYMBOLS_DWARF_LINES_H
#define ORVANE_SYMBOLS_DWARF_LINES_H

#include <stddef.h>
#include <stdint.h>

#include "dwarf_forms.h"

namespace orvane_symbols {
namespace dwarf {

// Addresses are kept as offsets from the image's preferred base (RVAs): a PE image spans less
// than 4 GB, and rows outside it (code the linker dropped, whose addresses it left at 0) are left
// out.
struct line_row {
    uint32_t rva;
    uint32_t file;
    uint32_t line;
};

// Rows [first, first + count) cover [low, high): the rows of one sequence of the program.
struct line_sequence {
    uint32_t low, high;
    uint32_t first, count;
};

struct line_file {
    const char* name;
    uint64_t directory;
};

struct line_table {
    unsigned version;
    const char* comp_dir; // the unit's DW_AT_comp_dir: where relative directories start
    const char** directories;
    uint32_t directory_count, directory_capacity;
    line_file* files;
    uint32_t file_count, file_capacity;
    line_row* rows;
    uint32_t row_count, row_capacity;
    line_sequence* sequences; // by low
    uint32_t sequence_count, sequence_capacity;
};

// Where the image lies, in DWARF's addresses.
struct image_span {
    uint64_t base; // the preferred image base of the PE file
    uint32_t size; // SizeOfImage
};

// Reads the table at `offset` of .debug_line. False when its header is malformed or memory ran
// out (`out` then holds nothing). A program cut short keeps the sequences it finished.
bool read_line_table(const sections& s, uint64_t offset, const char* comp_dir, image_span image, line_table& out);
void free_line_table(line_table& t);

// The row in effect at `rva`: the last one at or before it in the sequence that covers it.
const line_row* row_at(const line_table& t, uint32_t rva);

// The path of file `file` as the table numbers its files (from 1 before DWARF 5, from 0 in it),
// joined to its directory and the unit's, into `out`. False when there is no such file.
bool file_path(const line_table& t, uint64_t file, char* out, size_t size);

} // namespace dwarf
} // namespace orvane_symbols

#endif
