#include "unit_functions_linux.h"

#include <dwarf.h>
#include <stdlib.h>

#include <algorithm>

#include "array_linux.h"
#include "names_linux.h"

namespace orvane_symbols {
namespace {

// Code of functions may lie inside these: functions with code, the blocks inside them, and
// namespaces (Clang writes a namespace's functions inside it). Classes hold declarations only:
// both compilers write member functions' code at the unit's level.
bool may_hold_functions(int tag)
{
    switch (tag) {
    case DW_TAG_subprogram:
    case DW_TAG_inlined_subroutine:
    case DW_TAG_lexical_block:
    case DW_TAG_namespace:
    case DW_TAG_module:
    case DW_TAG_try_block:
    case DW_TAG_catch_block:
        return true;
    default:
        return false;
    }
}

// True when the unit's abbreviations can describe an inlined call: a unit without one (code
// built without optimisation, C without inline functions) has no tree worth reading.
bool may_hold_inlined_calls(Dwarf_Die& unit_die)
{
    Dwarf_Off offset = 0;
    size_t length = 0;
    for (;;) {
        Dwarf_Abbrev* abbrev = dwarf_getabbrev(&unit_die, offset, &length);
        if (!abbrev)
            return true; // unreadable: let the tree tell
        if (abbrev == DWARF_END_ABBREV)
            return false;
        if (dwarf_getabbrevtag(abbrev) == DW_TAG_inlined_subroutine)
            return true;
        offset += length;
    }
}

// A function's code ranges, as spans inside `parent`; false when it has none (a declaration,
// an abstract instance) or memory ran out (`ok` then false).
bool add_spans(unit_functions& u, Dwarf_Die& die, uint32_t id, uint32_t parent, bool& ok)
{
    ptrdiff_t offset = 0;
    Dwarf_Addr base, low, high;
    bool has_code = false;
    while (ok && (offset = dwarf_ranges(&die, offset, &base, &low, &high)) > 0)
        if (low < high) {
            ok = append(u.spans, u.span_count, u.span_capacity, function_span{low, high, id, parent});
            has_code = true;
        }
    return has_code;
}

// The span at `address` among spans[first, first + count), sorted by address.
const function_span* span_at(const function_span* spans, uint32_t first, uint32_t count, Dwarf_Addr address)
{
    const function_span* begin = spans + first;
    const function_span* end = std::upper_bound(begin, begin + count, address,
                                                [](Dwarf_Addr a, const function_span& s) { return a < s.low; });
    if (end == begin || address >= (end - 1)->high)
        return nullptr;
    return end - 1;
}

const char* name_of(function_node& n)
{
    if (!n.named) {
        Dwarf_Attribute attribute;
        const char* linkage = dwarf_formstring(dwarf_attr_integrate(&n.die, DW_AT_linkage_name, &attribute));
        if (!linkage)
            linkage = dwarf_formstring(dwarf_attr_integrate(&n.die, DW_AT_MIPS_linkage_name, &attribute));
        if (linkage) {
            n.raw = linkage;
            n.display = readable_name(linkage);
        } else {
            n.raw = dwarf_formstring(dwarf_attr_integrate(&n.die, DW_AT_name, &attribute));
        }
        n.named = true;
    }
    return n.display ? n.display : n.raw;
}

} // namespace

// Without recursion: the tree's depth is the DWARF's to choose, the stack's is not.
bool read_unit_functions(Dwarf_Die& unit_die, unit_functions& u)
{
    const function_node root = {unit_die, 0, 0, false, false, nullptr, nullptr};
    if (!append(u.nodes, u.node_count, u.node_capacity, root))
        return false;
    if (!may_hold_inlined_calls(unit_die))
        return true;
    const int max_depth = 128;
    struct level {
        Dwarf_Die die;
        uint32_t parent; // the node of the nearest function above, or 0
    };
    level* stack = static_cast<level*>(malloc(max_depth * sizeof(level)));
    if (!stack)
        return false;
    bool ok = true;
    int depth = 0;
    stack[0].parent = 0;
    if (dwarf_child(&unit_die, &stack[0].die) != 0)
        depth = -1;
    while (ok && depth >= 0) {
        level& at = stack[depth];
        const int tag = dwarf_tag(&at.die);
        uint32_t inner_parent = at.parent;
        bool inside = may_hold_functions(tag);
        if (tag == DW_TAG_subprogram || tag == DW_TAG_inlined_subroutine) {
            const uint32_t id = u.node_count;
            // Without code, nothing inside has code either.
            inside = add_spans(u, at.die, id, at.parent, ok);
            const function_node n = {at.die, 0, 0, tag == DW_TAG_inlined_subroutine, false, nullptr, nullptr};
            if (ok && inside) {
                ok = append(u.nodes, u.node_count, u.node_capacity, n);
                inner_parent = id;
            }
        }
        if (ok && inside && depth + 1 < max_depth && dwarf_haschildren(&at.die) > 0 &&
            dwarf_child(&at.die, &stack[depth + 1].die) == 0) {
            stack[depth + 1].parent = inner_parent;
            ++depth;
            continue;
        }
        // The next sibling, here or on the way back up.
        while (depth >= 0) {
            Dwarf_Die next;
            if (dwarf_siblingof(&stack[depth].die, &next) == 0) {
                stack[depth].die = next;
                break;
            }
            --depth;
        }
    }
    free(stack);
    if (!ok)
        return false;
    std::sort(u.spans, u.spans + u.span_count, [](const function_span& a, const function_span& b) {
        return a.parent != b.parent ? a.parent < b.parent : a.low < b.low;
    });
    for (uint32_t i = 0; i < u.span_count; ++i) {
        function_node& parent = u.nodes[u.spans[i].parent];
        if (parent.child_count++ == 0)
            parent.first_child = i;
    }
    return true;
}

void free_unit_functions(unit_functions& u)
{
    for (uint32_t i = 0; i < u.node_count; ++i)
        free(u.nodes[i].display);
    free(u.nodes);
    free(u.spans);
}

size_t unit_inlined_calls(unit_functions& u, Dwarf_Die& unit_die, Dwarf_Addr address, inlined_call* out,
                          size_t most)
{
    // From the unit inwards: the function at the address, then what was inlined into it. Each
    // step goes to a node read later than the last, so the walk ends.
    const size_t max_path = 256;
    uint32_t path[max_path];
    size_t length = 0;
    uint32_t at = 0;
    while (length < max_path) {
        const function_node& n = u.nodes[at];
        const function_span* s = span_at(u.spans, n.first_child, n.child_count, address);
        if (!s)
            break;
        at = s->function;
        path[length++] = at;
    }
    // The inlined calls past the innermost function that has code of its own.
    size_t outer = length;
    while (outer > 0 && u.nodes[path[outer - 1]].inlined)
        --outer;
    const size_t count = length - outer;
    Dwarf_Files* files = nullptr;
    size_t file_count = 0;
    if (count && dwarf_getsrcfiles(&unit_die, &files, &file_count) != 0)
        files = nullptr;
    for (size_t i = 0; i < count && i < most; ++i) {
        function_node& n = u.nodes[path[length - 1 - i]];
        inlined_call& c = out[i];
        c.function = name_of(n);
        Dwarf_Attribute attribute;
        Dwarf_Word file = 0, line = 0;
        c.call_file = files && dwarf_formudata(dwarf_attr(&n.die, DW_AT_call_file, &attribute), &file) == 0 &&
                              file < file_count
                          ? dwarf_filesrc(files, file, nullptr, nullptr)
                          : nullptr;
        c.call_line = dwarf_formudata(dwarf_attr(&n.die, DW_AT_call_line, &attribute), &line) == 0 ? int(line) : 0;
    }
    return count;
}

} // namespace orvane_symbols
