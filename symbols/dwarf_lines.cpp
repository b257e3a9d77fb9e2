/*
 * Loads one unit's .debug_line table and answers two lookups on it. read_line_table parses the
 * header, fills the directory and file tables in the layout the version uses, lets
 * run_line_program add rows and sequences, then sorts the sequences by low address. row_at relies
 * on that order to search first the sequences, then the rows of the one found. A row's file number
 * is turned by file_path into a path built from name, directory and comp_dir. The arrays belong to
 * the table until free_line_table, which a failed read calls itself.
 */
#include "dwarf_lines.h"

#include <stdlib.h>
#include <string.h>

#include "dwarf_line_program.h"
#include "heap.h"

namespace orvane_symbols {
namespace dwarf {
namespace {

enum : uint64_t { lnct_path = 1, lnct_directory_index = 2 };

// Compares instead of subtracting: the difference of two unsigned 32-bit values need not fit an
// int, so 0xF0000000 less 0x1000 would come out negative.
int by_low(const void* a, const void* b)
{
    const uint32_t x = static_cast<const line_sequence*>(a)->low, y = static_cast<const line_sequence*>(b)->low;
    return x < y ? -1 : x > y ? 1 : 0;
}

// DWARF 5's directory and file tables: a list of (content, form) pairs, then the entries.
bool read_entries(cursor& c, const form_context& ctx, line_table& t, bool files)
{
    uint64_t formats[2 * 16];
    const unsigned format_count = c.u8();
    if (format_count > 16)
        return false;
    for (unsigned i = 0; i < 2 * format_count; ++i)
        formats[i] = c.uleb();
    // Without formats an entry takes no bytes, so the bytes left cannot bound the count and only 0
    // is accepted.
    const uint64_t count = c.uleb();
    // Each entry takes at least a byte per format: more than the bytes left is malformed.
    if (!c.ok() || (format_count && count > c.left()) || (!format_count && count))
        return false;
    for (uint64_t n = 0; n < count; ++n) {
        line_file f = {nullptr, 0};
        for (unsigned i = 0; i < format_count; ++i) {
            // Values of a content not kept here are read too, because the next value starts where
            // this one ends.
            value v;
            if (!read_value(c, formats[2 * i + 1], 0, ctx, v))
                return false;
            if (formats[2 * i] == lnct_path)
                f.name = string_of(v, ctx);
            else if (formats[2 * i] == lnct_directory_index)
                number_of(v, f.directory);
        }
        const bool added = files ? append(t.files, t.file_count, t.file_capacity, f)
                                 : append(t.directories, t.directory_count, t.directory_capacity, f.name);
        if (!added)
            return false;
    }
    return true;
}

// Before DWARF 5: directories as strings, files as a string and three numbers, each list
// ended by an empty string.
bool read_lists(cursor& c, line_table& t)
{
    for (;;) {
        const char* d = c.string();
        if (!d)
            return false;
        if (!*d)
            break;
        if (!append(t.directories, t.directory_count, t.directory_capacity, d))
            return false;
    }
    for (;;) {
        const char* name = c.string();
        if (!name)
            return false;
        if (!*name)
            return true;
        // The braces evaluate left to right, after the name: the directory index is read here,
        // before the two numbers skipped below (modification time and length).
        line_file f = {name, c.uleb()};
        c.uleb();
        c.uleb();
        if (!c.ok() || !append(t.files, t.file_count, t.file_capacity, f))
            return false;
    }
}

bool is_absolute(const char* path)
{
    // Testing path[0] first keeps an empty string from being read past its terminator; "C:/src"
    // passes by its colon.
    return path[0] == '/' || path[0] == '\\' || (path[0] && path[1] == ':');
}

// Appends `text` to `out` at `at`, with a '/' before it when something precedes; false when
// it does not fit.
bool put_part(char* out, size_t size, size_t& at, const char* text)
{
    if (!text || !*text)
        return true;
    if (at > 0 && out[at - 1] != '/' && out[at - 1] != '\\') {
        if (at + 1 >= size)
            return false;
        out[at++] = '/';
    }
    const size_t n = strlen(text);
    // Equality fails too, to leave room for the terminator: after "/usr" and its slash, "lib" ends
    // at 8 and needs a size of 9.
    if (at + n >= size)
        return false;
    memcpy(out + at, text, n);
    at += n;
    out[at] = '\0';
    return true;
}

} // namespace

bool read_line_table(const sections& s, uint64_t offset, const char* comp_dir, image_span image, line_table& out)
{
    // Overwrites the pointers without releasing them, so a table already filled must go through
    // free_line_table first.
    out = line_table{};
    out.comp_dir = comp_dir;
    cursor c(s.line, offset);
    unsigned offset_size = 4;
    const uint64_t length = c.initial_length(offset_size);
    if (!c.ok() || length > c.left())
        return false;
    cursor unit(bytes{c.here(), size_t(length)}, 0);
    out.version = unit.u16();
    if (out.version < 2 || out.version > 5)
        return false;
    unsigned address_size = 8;
    if (out.version >= 5) {
        address_size = unit.u8();
        unit.u8(); // segment selector size
    }
    const uint64_t header_length = unit.fixed(offset_size);
    if (!unit.ok() || header_length > unit.left())
        return false;
    // header_length counts from this point, so the program's start is fixed before the remaining
    // header fields move the cursor on.
    cursor program(bytes{unit.here(), unit.left()}, header_length);
    line_program_header h;
    h.min_instruction_length = unit.u8();
    if (out.version >= 4)
        unit.u8(); // operations per instruction: VLIW only
    unit.u8();     // default is_stmt
    h.line_base = int8_t(unit.u8());
    h.line_range = unit.u8();
    h.opcode_base = unit.u8();
    h.opcode_lengths = unit.here();
    // An opcode_base of 13 means 12 length bytes, for opcodes 1 to 12; a base of 0 would make that
    // count wrap around.
    if (!unit.ok() || h.line_range == 0 || h.opcode_base == 0 || !unit.skip(h.opcode_base - 1u) ||
        (address_size != 4 && address_size != 8))
        return false;
    form_context ctx = {&s, 0, out.version, address_size, offset_size, 0, 0};
    bool ok = out.version >= 5 ? read_entries(unit, ctx, out, false) && read_entries(unit, ctx, out, true)
                               : read_lists(unit, out);
    ok = ok && unit.ok() && run_line_program(program, h, address_size, out, image);
    if (!ok) {
        free_line_table(out);
        return false;
    }
    qsort(out.sequences, out.sequence_count, sizeof(line_sequence), by_low);
    return true;
}

void free_line_table(line_table& t)
{
    release(t.directories);
    release(t.files);
    release(t.rows);
    release(t.sequences);
    t = line_table{};
}

const line_row* row_at(const line_table& t, uint32_t rva)
{
    uint32_t low = 0, high = t.sequence_count;
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        if (t.sequences[mid].low <= rva)
            low = mid + 1;
        else
            high = mid;
    }
    // low counts the sequences that start at or before rva, so the candidate is low - 1. With
    // [0x1000, 0x1800) and [0x3000, 0x3400), 0x2000 gives low 1 but lies past 0x1800, and has no
    // row.
    if (low == 0 || rva >= t.sequences[low - 1].high)
        return nullptr;
    const line_sequence& s = t.sequences[low - 1];
    // The last row at or before the address: of several rows at one address, the last.
    uint32_t first = s.first, end = s.first + s.count;
    while (first < end) {
        const uint32_t mid = first + (end - first) / 2;
        if (t.rows[mid].rva <= rva)
            first = mid + 1;
        else
            end = mid;
    }
    // For rows at 0x10, 0x20, 0x20 and 0x30, address 0x24 stops first at index 3, and the row at
    // index 2 is returned.
    return first > s.first ? &t.rows[first - 1] : nullptr;
}

bool file_path(const line_table& t, uint64_t file, char* out, size_t size)
{
    if (size == 0)
        return false;
    out[0] = '\0';
    if (t.version < 5) {
        if (file == 0)
            return false;
        --file;
    }
    if (file >= t.file_count || !t.files[file].name)
        return false;
    const line_file& f = t.files[file];
    // Before DWARF 5, directory 0 is the unit's own; in it, the table's first entry is.
    const char* directory = nullptr;
    // Directory 1 is directories[0] here. An index past the table leaves the directory null, which
    // put_part skips, so the name stands alone.
    if (t.version < 5)
        directory = f.directory == 0 ? t.comp_dir : f.directory <= t.directory_count ? t.directories[f.directory - 1] : nullptr;
    else if (f.directory < t.directory_count)
        directory = t.directories[f.directory];
    size_t at = 0;
    if (!is_absolute(f.name)) {
        if (directory && !is_absolute(directory) && t.comp_dir && !put_part(out, size, at, t.comp_dir))
            return false;
        if (!put_part(out, size, at, directory))
            return false;
    }
    return put_part(out, size, at, f.name);
}

} // namespace dwarf
} // namespace orvane_symbols
