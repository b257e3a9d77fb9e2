/*
 * Builds lookup tables over a module's DWARF as questions come. The first unit_at reads the ranges
 * of the units into spans sorted by start, and later calls only search them. inlined_calls finds
 * the unit's function tree in an array sorted by unit offset, adding it when it is new, and passes
 * the question on to it. Both may change the index, so calls on one index must not run at the same
 * time.
 */
#include "dwarf_index_linux.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "heap.h"
#include "unit_functions_linux.h"

namespace orvane_symbols {
namespace {

// A range of a unit's code.
struct unit_span {
    Dwarf_Addr low, high;
    uint32_t unit; // its place in .debug_info
};

} // namespace

// Made by malloc and memset and released by free, with no constructor run: members must stay plain
// data for which zero bytes mean empty.
class dwarf_index {
public:
    // Borrowed: destroy_dwarf_index does not close it.
    Dwarf* dwarf;
    // The units' spans by address, their reach (the furthest end among spans[0..i]) and DIEs.
    bool units_read;
    unit_span* spans;
    uint32_t span_count, span_capacity;
    Dwarf_Addr* reach;
    Dwarf_Die* units;
    uint32_t unit_count, unit_capacity;
    // The function trees of the units asked about so far, by the unit's offset.
    unit_functions* functions;
    uint32_t function_count, function_capacity;
};

dwarf_index* make_dwarf_index(Dwarf* dwarf)
{
    dwarf_index* index = static_cast<dwarf_index*>(malloc(sizeof(dwarf_index)));
    if (index) {
        memset(index, 0, sizeof *index);
        index->dwarf = dwarf;
    }
    return index;
}

void destroy_dwarf_index(dwarf_index* index)
{
    if (!index)
        return;
    for (uint32_t i = 0; i < index->function_count; ++i)
        free_unit_functions(index->functions[i]);
    free(index->functions);
    free(index->spans);
    free(index->reach);
    free(index->units);
    free(index);
}

namespace {

bool read_units(dwarf_index& x)
{
    Dwarf_CU* cu = nullptr;
    Dwarf_Die die;
    while (dwarf_get_units(x.dwarf, cu, &cu, nullptr, nullptr, &die, nullptr) == 0) {
        // Taken before the append, so it is the unit's index in x.units, which unit_at relies on.
        const uint32_t id = x.unit_count;
        if (!append(x.units, x.unit_count, x.unit_capacity, die))
            return false;
        ptrdiff_t offset = 0;
        Dwarf_Addr base, low, high;
        while ((offset = dwarf_ranges(&die, offset, &base, &low, &high)) > 0)
            if (low < high && !append(x.spans, x.span_count, x.span_capacity, unit_span{low, high, id}))
                return false;
    }
    std::sort(x.spans, x.spans + x.span_count, [](const unit_span& a, const unit_span& b) { return a.low < b.low; });
    // One extra element, as malloc may answer a size of 0 with null, which would look like memory
    // running out.
    x.reach = static_cast<Dwarf_Addr*>(malloc((x.span_count + 1) * sizeof(Dwarf_Addr)));
    if (!x.reach)
        return false;
    Dwarf_Addr reach = 0;
    for (uint32_t i = 0; i < x.span_count; ++i) {
        reach = x.spans[i].high > reach ? x.spans[i].high : reach;
        x.reach[i] = reach;
    }
    return true;
}

unit_functions* functions_of(dwarf_index& x, Dwarf_Die& unit)
{
    const Dwarf_Off offset = dwarf_dieoffset(&unit);
    unit_functions* end = x.functions + x.function_count;
    unit_functions* at = std::lower_bound(x.functions, end, offset,
                                          [](const unit_functions& f, Dwarf_Off o) { return f.unit < o; });
    if (at != end && at->unit == offset)
        return at;
    unit_functions read = {};
    read.unit = offset;
    // Kept as an index because append may move the array and leave `at` dangling.
    const size_t place = size_t(at - x.functions);
    const unit_functions placeholder = {};
    if (!begin_unit_functions(unit, read) ||
        !append(x.functions, x.function_count, x.function_capacity, placeholder)) {
        free_unit_functions(read);
        return nullptr;
    }
    // The placeholder made room at the end. With place 1 and a count now 4, entries 1 and 2 move
    // to 2 and 3. Adding a unit thus invalidates pointers returned earlier.
    std::move_backward(x.functions + place, x.functions + x.function_count - 1, x.functions + x.function_count);
    x.functions[place] = read;
    return &x.functions[place];
}

} // namespace

bool unit_at(dwarf_index& x, Dwarf_Addr address, Dwarf_Die& unit)
{
    if (!x.units_read) {
        // Set before reading, so a failure is not retried at each call; with no spans left, every
        // address then gets false.
        x.units_read = true;
        if (!read_units(x)) {
            free(x.spans);
            free(x.reach);
            x.spans = nullptr;
            x.reach = nullptr;
            x.span_count = x.span_capacity = 0;
        }
    }
    const unit_span* begin = x.spans;
    const unit_span* end = std::upper_bound(begin, begin + x.span_count, address,
                                            [](Dwarf_Addr a, const unit_span& s) { return a < s.low; });
    // Units do not overlap as a rule; where they do, the first in .debug_info wins.
    uint32_t best = UINT32_MAX;
    // Walks back from the last span that starts at or before the address, until no earlier one
    // reaches past it. With [10,50), [20,30), [60,70) the reach is 50, 50, 70: address 40 passes
    // over [20,30) and finds [10,50), while 55 stops at once.
    for (size_t i = size_t(end - begin); i > 0 && x.reach[i - 1] > address; --i)
        if (address < begin[i - 1].high && begin[i - 1].unit < best)
            best = begin[i - 1].unit;
    if (best == UINT32_MAX)
        return false;
    unit = x.units[best];
    return true;
}

size_t inlined_calls(dwarf_index& x, Dwarf_Die& unit, Dwarf_Addr address, inlined_call* out, size_t most)
{
    unit_functions* functions = functions_of(x, unit);
    return functions ? unit_inlined_calls(*functions, unit, address, out, most) : 0;
}

} // namespace orvane_symbols
