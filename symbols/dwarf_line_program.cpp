#include "dwarf_line_program.h"

#include "heap.h"

namespace orvane_symbols {
namespace dwarf {
namespace {

enum : uint8_t {
    lns_copy = 1, lns_advance_pc, lns_advance_line, lns_set_file, lns_set_column, lns_negate_stmt,
    lns_set_basic_block, lns_const_add_pc, lns_fixed_advance_pc,
};
enum : uint8_t { lne_end_sequence = 1, lne_set_address = 2 };

// The state machine of the line program.
struct machine {
    uint64_t address;
    uint64_t file;
    int64_t line;
    uint32_t first_row; // of the sequence being read
    bool ordered;       // its addresses never went back
};

void start_sequence(machine& m, const line_table& t)
{
    m.address = 0;
    m.file = 1;
    m.line = 1;
    m.first_row = t.row_count;
    m.ordered = true;
}

bool add_row(machine& m, line_table& t, image_span image)
{
    // Rows outside the image are dropped with their sequence at its end; kept as 0 meanwhile.
    const uint64_t rva = m.address - image.base;
    const bool inside = m.address >= image.base && rva <= image.size;
    const line_row r = {inside ? uint32_t(rva) : 0, m.file > UINT32_MAX ? UINT32_MAX : uint32_t(m.file),
                        m.line < 0 || m.line > INT32_MAX ? 0u : uint32_t(m.line)};
    if (t.row_count > m.first_row && (!inside || t.rows[t.row_count - 1].rva > r.rva))
        m.ordered = false;
    if (!inside)
        m.ordered = false;
    return append(t.rows, t.row_count, t.row_capacity, r);
}

// The end of a sequence: kept when it lies in the image, in order, and covers something.
bool end_sequence(machine& m, line_table& t, image_span image)
{
    if (!add_row(m, t, image))
        return false;
    const uint32_t count = t.row_count - m.first_row;
    if (m.ordered && count >= 2 && t.rows[m.first_row].rva < t.rows[t.row_count - 1].rva) {
        // The end row only bounds the sequence: it names no code.
        const line_sequence s = {t.rows[m.first_row].rva, t.rows[t.row_count - 1].rva, m.first_row, count - 1};
        if (!append(t.sequences, t.sequence_count, t.sequence_capacity, s))
            return false;
    } else {
        t.row_count = m.first_row;
    }
    start_sequence(m, t);
    return true;
}

} // namespace

bool run_line_program(cursor& c, const line_program_header& h, unsigned address_size, line_table& t,
                      image_span image)
{
    machine m;
    start_sequence(m, t);
    while (c.ok() && !c.at_end()) {
        const uint8_t op = c.u8();
        if (op >= h.opcode_base) {
            const unsigned adjusted = op - h.opcode_base;
            m.address += uint64_t(adjusted / h.line_range) * h.min_instruction_length;
            m.line += h.line_base + int(adjusted % h.line_range);
            if (!add_row(m, t, image))
                return false;
            continue;
        }
        switch (op) {
        case 0: {
            const uint64_t length = c.uleb();
            if (length == 0 || length > c.left()) {
                c.fail();
                break;
            }
            cursor rest = c;
            c.skip(length);
            const uint8_t sub = rest.u8();
            if (sub == lne_end_sequence) {
                if (!end_sequence(m, t, image))
                    return false;
            } else if (sub == lne_set_address) {
                m.address = rest.fixed(unsigned(length - 1 < address_size ? length - 1 : address_size));
            }
            break;
        }
        case lns_copy:
            if (!add_row(m, t, image))
                return false;
            break;
        case lns_advance_pc: m.address += c.uleb() * h.min_instruction_length; break;
        case lns_advance_line: m.line += c.sleb(); break;
        case lns_set_file: m.file = c.uleb(); break;
        case lns_const_add_pc:
            m.address += uint64_t((255 - h.opcode_base) / h.line_range) * h.min_instruction_length;
            break;
        case lns_fixed_advance_pc: m.address += c.u16(); break;
        default:
            // Column, flags, ISA and opcodes of later versions: their arguments read past.
            for (unsigned i = 0; i < h.opcode_lengths[op - 1]; ++i)
                c.uleb();
            break;
        }
    }
    // A program cut short: the sequence being read is dropped.
    t.row_count = m.first_row;
    return true;
}

} // namespace dwarf
} // namespace orvane_symbols
