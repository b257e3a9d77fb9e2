#include "unit_functions_linux.h"

#include <dwarf.h>
#include <stdlib.h>

#include <algorithm>

#include "heap.h"
#include "names_linux.h"

namespace orvane_symbols {
namespace {

// Namespaces inside namespaces; blocks and inlined calls inside a function. Deeper ones are
// not read: the depth is the DWARF's to choose, the stack's is not (no recursion here).
const int max_namespace_depth = 32;
const int max_function_depth = 128;

// A function's code ranges, as spans inside `parent`, and whether one holds `address`; false
// when it has none (a declaration, an abstract instance) or memory ran out (`ok` then false).
bool add_spans(function_span*& spans, uint32_t& count, uint32_t& capacity, Dwarf_Die& die, uint32_t id,
               uint32_t parent, Dwarf_Addr address, bool& holds, bool& ok)
{
    ptrdiff_t offset = 0;
    Dwarf_Addr base, low, high;
    bool has_code = false;
    while (ok && (offset = dwarf_ranges(&die, offset, &base, &low, &high)) > 0)
        if (low < high) {
            ok = append(spans, count, capacity, function_span{low, high, id, parent});
            has_code = true;
            holds = holds || (address >= low && address < high);
        }
    return has_code;
}

bool by_low(const function_span& a, const function_span& b)
{
    return a.low < b.low;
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

// The cursor to the next DIE of the unit's own level or its namespaces'; done at the end.
void advance(unit_functions& u)
{
    while (u.cursor_depth >= 0) {
        Dwarf_Die next;
        if (dwarf_siblingof(&u.cursor[u.cursor_depth], &next) == 0) {
            u.cursor[u.cursor_depth] = next;
            return;
        }
        --u.cursor_depth;
    }
    free(u.cursor);
    u.cursor = nullptr;
}

// Reads the unit's functions on from the cursor, until one that holds `address` or the end of
// the unit; Clang writes a namespace's functions inside it, GCC and Clang a class's member
// functions outside it (classes hold declarations only).
bool read_on(unit_functions& u, Dwarf_Addr address)
{
    const uint32_t first_new = u.top_count;
    bool ok = true, found = false;
    while (ok && !found && u.cursor) {
        Dwarf_Die& at = u.cursor[u.cursor_depth];
        const int tag = dwarf_tag(&at);
        if (tag == DW_TAG_subprogram) {
            const uint32_t id = u.node_count;
            const uint32_t spans_before = u.top_count;
            if (add_spans(u.top, u.top_count, u.top_capacity, at, id, 0, address, found, ok) && ok) {
                const function_node n = {at, 0, 0, false, false, false, nullptr, nullptr};
                ok = append(u.nodes, u.node_count, u.node_capacity, n);
            }
            if (!ok)
                u.top_count = spans_before; // no span without its node
        } else if ((tag == DW_TAG_namespace || tag == DW_TAG_module) && u.cursor_depth + 1 < max_namespace_depth &&
                   dwarf_child(&at, &u.cursor[u.cursor_depth + 1]) == 0) {
            ++u.cursor_depth;
            continue;
        }
        advance(u);
    }
    // The new ones in order with the others (a sort takes no memory of its own).
    if (u.top_count > first_new)
        std::sort(u.top, u.top + u.top_count, by_low);
    return ok;
}

// Code of functions may lie inside these, inside a function.
bool may_hold_functions(int tag)
{
    return tag == DW_TAG_subprogram || tag == DW_TAG_inlined_subroutine || tag == DW_TAG_lexical_block ||
           tag == DW_TAG_try_block || tag == DW_TAG_catch_block;
}

// Reads the calls inlined into function `f` (and any function nested in it), once.
bool expand(unit_functions& u, uint32_t f)
{
    u.nodes[f].expanded = true;
    struct level {
        Dwarf_Die die;
        uint32_t parent; // the node of the nearest function above
    };
    level* stack = static_cast<level*>(malloc(max_function_depth * sizeof(level)));
    if (!stack)
        return false;
    const uint32_t first_new = u.span_count;
    bool ok = true;
    int depth = 0;
    stack[0].parent = f;
    if (dwarf_child(&u.nodes[f].die, &stack[0].die) != 0)
        depth = -1;
    while (ok && depth >= 0) {
        level& at = stack[depth];
        const int tag = dwarf_tag(&at.die);
        uint32_t inner_parent = at.parent;
        bool inside = may_hold_functions(tag);
        if (tag == DW_TAG_subprogram || tag == DW_TAG_inlined_subroutine) {
            const uint32_t id = u.node_count;
            bool unused = false;
            // Without code, nothing inside has code either.
            inside = add_spans(u.spans, u.span_count, u.span_capacity, at.die, id, at.parent, 0, unused, ok);
            const function_node n = {at.die, 0, 0, tag == DW_TAG_inlined_subroutine, true, false, nullptr, nullptr};
            if (ok && inside) {
                ok = append(u.nodes, u.node_count, u.node_capacity, n);
                inner_parent = id;
            }
        }
        if (ok && inside && depth + 1 < max_function_depth && dwarf_child(&at.die, &stack[depth + 1].die) == 0) {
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
    if (!ok) {
        // What was read of this function is dropped: its spans were not yet anyone's children.
        u.span_count = first_new;
        return false;
    }
    std::sort(u.spans + first_new, u.spans + u.span_count, [](const function_span& a, const function_span& b) {
        return a.parent != b.parent ? a.parent < b.parent : a.low < b.low;
    });
    for (uint32_t i = first_new; i < u.span_count; ++i) {
        function_node& parent = u.nodes[u.spans[i].parent];
        if (parent.child_count++ == 0)
            parent.first_child = i;
    }
    return true;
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

bool begin_unit_functions(Dwarf_Die& unit_die, unit_functions& u)
{
    const function_node root = {unit_die, 0, 0, false, true, false, nullptr, nullptr};
    if (!append(u.nodes, u.node_count, u.node_capacity, root))
        return false;
    u.cursor = static_cast<Dwarf_Die*>(malloc(max_namespace_depth * sizeof(Dwarf_Die)));
    if (!u.cursor)
        return false;
    u.cursor_depth = 0;
    if (dwarf_child(&unit_die, &u.cursor[0]) != 0) {
        free(u.cursor);
        u.cursor = nullptr;
    }
    return true;
}

void free_unit_functions(unit_functions& u)
{
    for (uint32_t i = 0; i < u.node_count; ++i)
        free(u.nodes[i].display);
    free(u.nodes);
    free(u.top);
    free(u.spans);
    free(u.cursor);
}

size_t unit_inlined_calls(unit_functions& u, Dwarf_Die& unit_die, Dwarf_Addr address, inlined_call* out,
                          size_t most)
{
    const function_span* s = span_at(u.top, 0, u.top_count, address);
    if (!s && u.cursor) {
        read_on(u, address);
        s = span_at(u.top, 0, u.top_count, address);
    }
    if (!s)
        return 0;
    // From the unit's function at the address inwards, through what was inlined into it. Each
    // step goes to a node read later than the last, so the walk ends.
    const size_t max_path = 256;
    uint32_t path[max_path];
    size_t length = 0;
    uint32_t at = s->function;
    path[length++] = at;
    while (length < max_path) {
        if (!u.nodes[at].expanded && !expand(u, at))
            break;
        const function_node& n = u.nodes[at];
        s = span_at(u.spans, n.first_child, n.child_count, address);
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
