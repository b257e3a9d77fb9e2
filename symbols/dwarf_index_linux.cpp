#include "dwarf_index_linux.h"

#include <dwarf.h>
#include <stdint.h>
#include <stdlib.h>

#include <algorithm>

#include "names_linux.h"

namespace orvane_symbols {
namespace {

// A piece of the address space, sorted by `low` among its neighbours.
struct span {
    Dwarf_Addr low, high;
    uint32_t owner; // a unit's place in .debug_info, or a function's node
    uint32_t parent; // for a function's span: the node it lies in (0: the unit itself)
};

// A function (out of line or inlined) of a unit: its DIE, and its inner functions' spans.
struct node {
    Dwarf_Die die;
    uint32_t first_child; // in the unit's spans, those whose parent is this node
    uint32_t child_count;
    bool inlined;
    bool named;    // `display` and `raw` are set
    char* display; // readable_name of the linkage name, when it differs
    const char* raw;
};

// Each grows by doubling; calls fail quietly when memory runs out.
template <typename T>
bool append(T*& items, uint32_t& count, uint32_t& capacity, const T& item)
{
    if (count == capacity) {
        const uint32_t grown = capacity ? 2 * capacity : 64;
        void* p = realloc(items, grown * sizeof(T));
        if (!p)
            return false;
        items = static_cast<T*>(p);
        capacity = grown;
    }
    items[count++] = item;
    return true;
}

// The functions of one unit, as a tree: node 0 is the unit, each node's children are the
// spans of the functions directly inside it (lexical blocks, namespaces and classes passed
// through), sorted by address.
struct unit_scopes {
    Dwarf_Off unit;
    node* nodes;
    span* spans;
    uint32_t node_count, node_capacity;
    uint32_t span_count, span_capacity;
};

void free_scopes(unit_scopes& u)
{
    for (uint32_t i = 0; i < u.node_count; ++i)
        free(u.nodes[i].display);
    free(u.nodes);
    free(u.spans);
}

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

// Reads the unit's tree once, without recursion: its depth is the DWARF's to choose, the
// stack's is not.
bool build_scopes(Dwarf_Die& unit_die, unit_scopes& u)
{
    const node root = {unit_die, 0, 0, false, false, nullptr, nullptr};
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
            ptrdiff_t offset = 0;
            Dwarf_Addr base, low, high;
            bool has_code = false;
            while (ok && (offset = dwarf_ranges(&at.die, offset, &base, &low, &high)) > 0)
                if (low < high) {
                    ok = append(u.spans, u.span_count, u.span_capacity, span{low, high, id, at.parent});
                    has_code = true;
                }
            const node n = {at.die, 0, 0, tag == DW_TAG_inlined_subroutine, false, nullptr, nullptr};
            if (ok && has_code) {
                ok = append(u.nodes, u.node_count, u.node_capacity, n);
                inner_parent = id;
            }
            // A declaration or an abstract instance: nothing inside has code either.
            inside = has_code;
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
    std::sort(u.spans, u.spans + u.span_count, [](const span& a, const span& b) {
        return a.parent != b.parent ? a.parent < b.parent : a.low < b.low;
    });
    for (uint32_t i = 0; i < u.span_count; ++i) {
        node& parent = u.nodes[u.spans[i].parent];
        if (parent.child_count++ == 0)
            parent.first_child = i;
    }
    return true;
}

// The unit's function spans, or the units' spans: the one at `address` among spans[first, first + count).
const span* span_at(const span* spans, uint32_t first, uint32_t count, Dwarf_Addr address)
{
    const span* begin = spans + first;
    const span* end = std::upper_bound(begin, begin + count, address,
                                       [](Dwarf_Addr a, const span& s) { return a < s.low; });
    if (end == begin || address >= (end - 1)->high)
        return nullptr;
    return end - 1;
}

const char* name_of(node& n)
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

class dwarf_index {
public:
    Dwarf* dwarf;
    // The units' spans, by address (owner: the unit's place in .debug_info), and their DIEs.
    bool units_read;
    span* unit_spans;
    uint32_t unit_span_count, unit_span_capacity;
    Dwarf_Addr* unit_reach; // the furthest end among unit_spans[0..i]
    Dwarf_Die* units;
    uint32_t unit_count, unit_capacity;
    // The function trees of the units asked about so far, by the unit's offset.
    unit_scopes* scopes;
    uint32_t scope_count, scope_capacity;
};

dwarf_index* make_dwarf_index(Dwarf* dwarf)
{
    dwarf_index* index = static_cast<dwarf_index*>(calloc(1, sizeof(dwarf_index)));
    if (index)
        index->dwarf = dwarf;
    return index;
}

void destroy_dwarf_index(dwarf_index* index)
{
    if (!index)
        return;
    for (uint32_t i = 0; i < index->scope_count; ++i)
        free_scopes(index->scopes[i]);
    free(index->scopes);
    free(index->unit_spans);
    free(index->unit_reach);
    free(index->units);
    free(index);
}

namespace {

bool read_units(dwarf_index& x)
{
    Dwarf_CU* cu = nullptr;
    Dwarf_Die die;
    while (dwarf_get_units(x.dwarf, cu, &cu, nullptr, nullptr, &die, nullptr) == 0) {
        const uint32_t id = x.unit_count;
        if (!append(x.units, x.unit_count, x.unit_capacity, die))
            return false;
        ptrdiff_t offset = 0;
        Dwarf_Addr base, low, high;
        while ((offset = dwarf_ranges(&die, offset, &base, &low, &high)) > 0)
            if (low < high && !append(x.unit_spans, x.unit_span_count, x.unit_span_capacity, span{low, high, id, 0}))
                return false;
    }
    std::sort(x.unit_spans, x.unit_spans + x.unit_span_count,
              [](const span& a, const span& b) { return a.low < b.low; });
    x.unit_reach = static_cast<Dwarf_Addr*>(malloc((x.unit_span_count + 1) * sizeof(Dwarf_Addr)));
    if (!x.unit_reach)
        return false;
    Dwarf_Addr reach = 0;
    for (uint32_t i = 0; i < x.unit_span_count; ++i) {
        reach = x.unit_spans[i].high > reach ? x.unit_spans[i].high : reach;
        x.unit_reach[i] = reach;
    }
    return true;
}

unit_scopes* scopes_of(dwarf_index& x, Dwarf_Die& unit)
{
    const Dwarf_Off offset = dwarf_dieoffset(&unit);
    unit_scopes* end = x.scopes + x.scope_count;
    unit_scopes* at = std::lower_bound(x.scopes, end, offset,
                                       [](const unit_scopes& s, Dwarf_Off o) { return s.unit < o; });
    if (at != end && at->unit == offset)
        return at;
    unit_scopes u = {offset, nullptr, nullptr, 0, 0, 0, 0};
    if (!build_scopes(unit, u)) {
        free_scopes(u);
        return nullptr;
    }
    const size_t place = size_t(at - x.scopes);
    unit_scopes placeholder = {};
    if (!append(x.scopes, x.scope_count, x.scope_capacity, placeholder)) {
        free_scopes(u);
        return nullptr;
    }
    std::move_backward(x.scopes + place, x.scopes + x.scope_count - 1, x.scopes + x.scope_count);
    x.scopes[place] = u;
    return &x.scopes[place];
}

} // namespace

bool unit_at(dwarf_index& x, Dwarf_Addr address, Dwarf_Die& unit)
{
    if (!x.units_read) {
        x.units_read = true;
        if (!read_units(x)) {
            free(x.unit_spans);
            free(x.unit_reach);
            x.unit_spans = nullptr;
            x.unit_reach = nullptr;
            x.unit_span_count = x.unit_span_capacity = 0;
        }
    }
    const span* begin = x.unit_spans;
    const span* end = std::upper_bound(begin, begin + x.unit_span_count, address,
                                       [](Dwarf_Addr a, const span& s) { return a < s.low; });
    // Units do not overlap as a rule; where they do, the first in .debug_info wins.
    uint32_t best = UINT32_MAX;
    for (size_t i = size_t(end - begin); i > 0 && x.unit_reach[i - 1] > address; --i)
        if (address < begin[i - 1].high && begin[i - 1].owner < best)
            best = begin[i - 1].owner;
    if (best == UINT32_MAX)
        return false;
    unit = x.units[best];
    return true;
}

size_t inlined_calls(dwarf_index& x, Dwarf_Die& unit, Dwarf_Addr address, inlined_call* out, size_t most)
{
    unit_scopes* u = scopes_of(x, unit);
    if (!u)
        return 0;
    // From the unit inwards: the function at the address, then what was inlined into it.
    const size_t max_path = 256;
    uint32_t path[max_path];
    size_t length = 0;
    uint32_t at = 0;
    while (length < max_path) {
        const node& n = u->nodes[at];
        const span* s = span_at(u->spans, n.first_child, n.child_count, address);
        if (!s)
            break;
        at = s->owner;
        path[length++] = at;
    }
    // The inlined calls past the innermost function that has code of its own.
    size_t outer = length;
    while (outer > 0 && u->nodes[path[outer - 1]].inlined)
        --outer;
    const size_t count = length - outer;
    Dwarf_Files* files = nullptr;
    size_t file_count = 0;
    if (count && dwarf_getsrcfiles(&unit, &files, &file_count) != 0)
        files = nullptr;
    for (size_t i = 0; i < count && i < most; ++i) {
        node& n = u->nodes[path[length - 1 - i]];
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
