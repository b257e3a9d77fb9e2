#include "symbol_index_linux.h"

#include <gelf.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "names_linux.h"

namespace orvane_symbols {
namespace {

struct entry {
    uintptr_t value;
    uint64_t size;
    const char* name;
    char* display;   // readable_name's, once asked for, when it differs from name
    uint32_t order;  // its place in the table: libdwfl's choice among equals follows it
    GElf_Word shndx; // its section
    uint8_t binding; // libdwfl's preference: global 3, weak 2, local 1, any other 0
    bool display_done;
};

// libdwfl looks at the global symbols first, and at the local ones only when no global one
// has a size that covers the address (nor starts right at it without a size).
struct tier {
    entry* sorted;      // by value, then order
    uintptr_t* reach;   // reach[i]: the furthest end (value + size) among sorted[0] to sorted[i]
    uint32_t* sizeless; // the places in `sorted` of the symbols without a size, in table order
    size_t count;
    size_t sizeless_count;
};

// An allocated section of the module's file, where it was loaded: libdwfl tells a symbol
// without a size from its address's section through these.
struct section {
    uintptr_t start, end;
    size_t index;
};

uint8_t binding_value(unsigned char info)
{
    switch (GELF_ST_BIND(info)) {
    case STB_GLOBAL:
        return 3;
    case STB_WEAK:
        return 2;
    case STB_LOCAL:
        return 1;
    default:
        return 0;
    }
}

// What libdwfl asks of a symbol before it compares its address.
bool eligible(const char* name, const GElf_Sym& sym)
{
    const int type = GELF_ST_TYPE(sym.st_info);
    return name && name[0] && sym.st_shndx != SHN_UNDEF && type != STT_SECTION && type != STT_FILE &&
           type != STT_TLS;
}

} // namespace

class symbol_index {
public:
    tier globals;
    tier locals;
    // Read the first time a symbol without a size is weighed: rare in a trace.
    Dwfl_Module* module;
    bool sections_read;
    section* sections; // by start, then end, then index
    size_t section_count;
    entry* entries;
    uintptr_t* reach;
    uint32_t* sizeless;
};

namespace {

// The allocated sections of the module's own file (not of a separate debug file), as loaded.
bool read_sections(Dwfl_Module* module, symbol_index& index)
{
    Dwarf_Addr bias = 0;
    Elf* elf = dwfl_module_getelf(module, &bias);
    size_t count = 0;
    if (!elf || elf_getshdrnum(elf, &count) != 0)
        return true; // no sections: no symbol without a size matches by section
    index.sections = static_cast<section*>(malloc((count ? count : 1) * sizeof(section)));
    if (!index.sections)
        return false;
    Elf_Scn* scn = nullptr;
    while ((scn = elf_nextscn(elf, scn)) != nullptr) {
        GElf_Shdr header;
        if (gelf_getshdr(scn, &header) && (header.sh_flags & SHF_ALLOC) && index.section_count < count)
            index.sections[index.section_count++] = {header.sh_addr + bias, header.sh_addr + bias + header.sh_size,
                                                     elf_ndxscn(scn)};
    }
    std::sort(index.sections, index.sections + index.section_count, [](const section& a, const section& b) {
        return a.start != b.start ? a.start < b.start : a.end != b.end ? a.end < b.end : a.index < b.index;
    });
    return true;
}

// The section that holds `address` as libdwfl finds it: a section's end counts as inside it
// unless the next one starts there; SHN_UNDEF for none.
size_t section_of(symbol_index& index, uintptr_t address)
{
    if (!index.sections_read) {
        index.sections_read = true;
        if (!read_sections(index.module, index))
            index.section_count = 0;
    }
    size_t low = 0, high = index.section_count;
    while (low < high) {
        const size_t i = (low + high) / 2;
        const section& s = index.sections[i];
        if (address < s.start) {
            high = i;
        } else if (address > s.end) {
            low = i + 1;
        } else {
            if (address == s.end && i + 1 < index.section_count && address == index.sections[i + 1].start)
                return index.sections[i + 1].index;
            return s.index;
        }
    }
    return SHN_UNDEF;
}

// The closest symbol with a size that covers the address so far, and the best one without a
// size, as libdwfl's search keeps them.
struct search {
    uintptr_t address;
    const entry* closest;
    const entry* sizeless;
    uintptr_t min_label; // a sizeless symbol below the end of another symbol is not taken
    bool section_known;
    size_t section; // of the address
};

// A symbol that covers the address, met in table order.
void try_sized(search& s, const entry& e)
{
    const entry* c = s.closest;
    if (!c || c->value < e.value || c->binding < e.binding)
        s.closest = &e;
    else if (c->value == e.value && ((c->size > e.size && c->binding <= e.binding) ||
                                     (c->size >= e.size && c->binding < e.binding)))
        s.closest = &e;
}

// A symbol without a size names only addresses of its own section; an absolute one, its own
// address only.
bool same_section(symbol_index& index, search& s, const entry& e)
{
    if (e.shndx >= SHN_LORESERVE)
        return e.value == s.address;
    if (!s.section_known) {
        s.section = section_of(index, s.address);
        s.section_known = true;
    }
    return s.section == section_of(index, e.value);
}

void search_tier(symbol_index& index, search& s, const tier& t)
{
    // The last symbol at or below the address.
    const entry* end = std::upper_bound(t.sorted, t.sorted + t.count, s.address,
                                        [](uintptr_t a, const entry& e) { return a < e.value; });
    if (end == t.sorted)
        return;
    size_t last = size_t(end - t.sorted) - 1;
    if (t.reach[last] > s.min_label)
        s.min_label = t.reach[last];

    // Those that cover it lie where the reach still passes the address; they are a few (a
    // function and its aliases), met here out of table order.
    const size_t most = 32;
    const entry* covering[most];
    size_t found = 0;
    for (size_t i = last + 1; i > 0 && t.reach[i - 1] > s.address && found < most; --i) {
        const entry& e = t.sorted[i - 1];
        if (e.size != 0 && s.address - e.value < e.size)
            covering[found++] = &e;
    }
    std::sort(covering, covering + found, [](const entry* a, const entry* b) { return a->order < b->order; });
    for (size_t i = 0; i < found; ++i)
        try_sized(s, *covering[i]);
    if (s.closest)
        return;
    // Without a size: the highest at or below the address, the last in table order of equals.
    for (size_t i = 0; i < t.sizeless_count; ++i) {
        const entry& e = t.sorted[t.sizeless[i]];
        if (e.value <= s.address && (!s.sizeless || s.sizeless->value <= e.value) && same_section(index, s, e))
            s.sizeless = &e;
    }
}

// Fills a tier from the table's entries [first, last), into the index's arrays from `used` on.
void fill_tier(Dwfl_Module* module, int first, int last, symbol_index& index, size_t& used, tier& t)
{
    t.sorted = index.entries + used;
    t.reach = index.reach + used;
    t.sizeless = index.sizeless + used;
    t.count = t.sizeless_count = 0;
    for (int i = first; i < last; ++i) {
        GElf_Sym sym;
        GElf_Addr value = 0;
        GElf_Word shndx = 0;
        const char* name = dwfl_module_getsym_info(module, i, &sym, &value, &shndx, nullptr, nullptr);
        if (!eligible(name, sym))
            continue;
        entry& e = t.sorted[t.count++];
        e.value = value;
        e.size = sym.st_size;
        e.name = name;
        e.display = nullptr;
        e.order = uint32_t(i);
        e.shndx = shndx;
        e.binding = binding_value(sym.st_info);
        e.display_done = false;
    }
    std::sort(t.sorted, t.sorted + t.count, [](const entry& a, const entry& b) {
        return a.value != b.value ? a.value < b.value : a.order < b.order;
    });
    uintptr_t reach = 0;
    for (size_t i = 0; i < t.count; ++i) {
        const uintptr_t end = t.sorted[i].value + t.sorted[i].size;
        reach = end > reach ? end : reach;
        t.reach[i] = reach;
        if (t.sorted[i].size == 0)
            t.sizeless[t.sizeless_count++] = uint32_t(i);
    }
    std::sort(t.sizeless, t.sizeless + t.sizeless_count,
              [&t](uint32_t a, uint32_t b) { return t.sorted[a].order < t.sorted[b].order; });
    used += t.count;
}

} // namespace

symbol_index* build_symbol_index(Dwfl_Module* module)
{
    const int count = dwfl_module_getsymtab(module);
    const int first_global = dwfl_module_getsymtab_first_global(module);
    if (count <= 1 || first_global < 0)
        return nullptr;
    symbol_index* index = static_cast<symbol_index*>(malloc(sizeof(symbol_index)));
    if (!index)
        return nullptr;
    memset(index, 0, sizeof *index);
    index->module = module;
    const size_t most = size_t(count);
    index->entries = static_cast<entry*>(malloc(most * sizeof(entry)));
    index->reach = static_cast<uintptr_t*>(malloc(most * sizeof(uintptr_t)));
    index->sizeless = static_cast<uint32_t*>(malloc(most * sizeof(uint32_t)));
    if (!index->entries || !index->reach || !index->sizeless) {
        destroy_symbol_index(index);
        return nullptr;
    }
    // Entry 0 is the null symbol. A table whose globals start at 0 (a dynamic table found
    // through the program headers alone) counts all its symbols as global.
    size_t used = 0;
    fill_tier(module, first_global == 0 ? 1 : first_global, count, *index, used, index->globals);
    fill_tier(module, 1, first_global > 1 ? first_global : 1, *index, used, index->locals);
    return index;
}

void destroy_symbol_index(symbol_index* index)
{
    if (!index)
        return;
    if (index->entries) {
        const size_t count = index->globals.count + index->locals.count;
        for (size_t i = 0; i < count; ++i)
            free(index->entries[i].display);
    }
    free(index->entries);
    free(index->reach);
    free(index->sizeless);
    free(index->sections);
    free(index);
}

bool find_symbol(symbol_index& index, uintptr_t address, const char*& name, uintptr_t& start)
{
    search s = {address, nullptr, nullptr, 0, false, 0};
    search_tier(index, s, index.globals);
    // The local symbols, unless a global one without a size starts right at the address.
    if (!s.closest && index.locals.count && !(s.sizeless && s.sizeless->value == address))
        search_tier(index, s, index.locals);
    const entry* hit = s.closest;
    if (!hit && s.sizeless && s.sizeless->value >= s.min_label)
        hit = s.sizeless;
    if (!hit)
        return false;

    entry& e = const_cast<entry&>(*hit);
    if (!e.display_done) {
        e.display = readable_name(e.name);
        // A name that should change but did not (memory ran out) is tried again next time.
        e.display_done = e.display || !(strchr(e.name, '@') || strncmp(e.name, "_Z", 2) == 0);
    }
    name = e.display ? e.display : e.name;
    start = e.value;
    return true;
}

} // namespace orvane_symbols
