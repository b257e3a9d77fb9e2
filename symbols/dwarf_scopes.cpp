#include "dwarf_scopes.h"

#include <stdlib.h>
#include <string.h>

#ifdef __MINGW32__
#include <cxxabi.h>
#endif

namespace orvane_symbols {
namespace dwarf {
namespace {

// How many references a name is followed through: an origin and then its declaration (DW_AT_specification) are two.
const int max_hops = 8;

#ifdef __MINGW32__
const bool can_demangle = true;
#else
const bool can_demangle = false;
#endif

void copy(const char* text, char* out, size_t size)
{
    size_t n = strlen(text);
    if (n >= size)
        n = size - 1;
    memcpy(out, text, n);
    out[n] = '\0';
}

// A linkage name as a reader wants it: demangled by the C++ runtime the library links in the
// GCC ABI's build (its heap block given back at once); as it is when that fails.
void put_linkage_name(const char* name, char* out, size_t size)
{
#ifdef __MINGW32__
    int status = 0;
    char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    copy(status == 0 && readable ? readable : name, out, size);
    free(readable);
#else
    copy(name, out, size);
#endif
}

bool contains(module& m, const unit& u, const die& d, uint32_t rva)
{
    if (!code_ranges(d, u.ranges, m.scratch))
        return false;
    const uint64_t at = m.image.base + rva;
    for (uint32_t i = 0; i < m.scratch.count; ++i)
        if (at >= m.scratch.items[i].low && at < m.scratch.items[i].high)
            return true;
    return false;
}

} // namespace

bool locate(module& m, uint32_t rva, location& out)
{
    unit* u = unit_at(m, rva);
    const function_range* f = u ? function_at(m, *u, rva) : nullptr;
    if (!f)
        return false;
    out.u = u;
    out.function_low = f->low;
    out.count = 1;
    out.scopes[0] = scope{f->die, 0, 0};
    // The function's DIEs, in order: an inlined call that holds the address comes before the
    // calls inlined into it, so the chain grows inwards as they are met. Leaving the subtree
    // of the innermost one found ends the walk: nothing after it can lie inside it.
    cursor c = die_cursor(m, *u, f->die);
    die d;
    if (!read_die(c, u->abbrevs, u->ranges.forms, d) || !d.children)
        return true;
    uint64_t depth = 1, inside_depth = 1; // the depth at which the innermost found's children lie
    while (depth > 0 && c.ok() && !c.at_end()) {
        if (!read_die(c, u->abbrevs, u->ranges.forms, d))
            break;
        if (d.tag == 0) {
            if (--depth < inside_depth)
                break;
            continue;
        }
        if (d.tag == tag_inlined_subroutine && contains(m, *u, d, rva) && out.count < max_scopes) {
            uint64_t file = 0, line = 0;
            if (d.has(at_call_file))
                number_of(d.values[at_call_file], file);
            if (d.has(at_call_line))
                number_of(d.values[at_call_line], line);
            out.scopes[out.count++] = scope{d.offset, file, line};
            if (!d.children)
                break;
            inside_depth = depth + 1;
        }
        if (d.children)
            ++depth;
    }
    return true;
}

bool name_of(module& m, const unit& start, uint64_t offset, char* out, size_t size)
{
    if (size == 0)
        return false;
    out[0] = '\0';
    const char* name = nullptr;
    const unit* u = &start;
    for (int hop = 0; hop < max_hops; ++hop) {
        if (offset < u->first_die || offset >= u->end) {
            u = unit_of_die(m, offset);
            if (!u)
                break;
        }
        cursor c = die_cursor(m, *u, offset);
        die d;
        if (!read_die(c, u->abbrevs, u->ranges.forms, d) || d.tag == 0)
            break;
        // Without a demangler (the MSVC ABI's build), a plain name reads better than a mangled one.
        const char* linkage = can_demangle && d.has(at_linkage_name)
                                  ? string_of(d.values[at_linkage_name], u->ranges.forms)
                                  : nullptr;
        if (linkage && *linkage) {
            put_linkage_name(linkage, out, size);
            return true;
        }
        if (!name && d.has(at_name))
            name = string_of(d.values[at_name], u->ranges.forms);
        const value* next = d.has(at_abstract_origin) ? &d.values[at_abstract_origin]
                            : d.has(at_specification) ? &d.values[at_specification]
                                                      : nullptr;
        if (!next || next->kind != class_reference)
            break;
        offset = next->u;
    }
    if (!name || !*name)
        return false;
    copy(name, out, size);
    return true;
}

bool line_at(module& m, unit& u, uint32_t rva, char* file, size_t size, uint32_t& line)
{
    const line_table* t = lines_of(m, u);
    const line_row* row = t ? row_at(*t, rva) : nullptr;
    if (!row || row->line == 0 || !file_path(*t, row->file, file, size))
        return false;
    line = row->line;
    return true;
}

bool unit_file(module& m, unit& u, uint64_t file, char* out, size_t size)
{
    const line_table* t = lines_of(m, u);
    return t && file_path(*t, file, out, size);
}

} // namespace dwarf
} // namespace orvane_symbols
