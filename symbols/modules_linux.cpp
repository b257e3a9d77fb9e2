#include "modules_linux.h"

#include <link.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "dwarf_index_linux.h"
#include "symbol_index_linux.h"

namespace orvane_symbols {
namespace {

module_record** table;
size_t table_count;
size_t table_capacity;
uintptr_t page_size;

struct scan {
    uintptr_t address;
    uintptr_t page_size;
    module_record* record;
    unsigned long long unloads;
    bool out_of_memory;
};

char* copy(const char* text)
{
    const size_t size = strlen(text) + 1;
    char* c = static_cast<char*>(malloc(size));
    if (c)
        memcpy(c, text, size);
    return c;
}

// The main program has no name in the loader's list. Read into the heap: the stack of a call
// that formats may be deep already.
char* program_path()
{
    const size_t size = 4096;
    char* path = static_cast<char*>(malloc(size));
    if (!path)
        return nullptr;
    const ssize_t n = readlink("/proc/self/exe", path, size - 1);
    path[n > 0 ? n : 0] = '\0';
    char* fitted = static_cast<char*>(realloc(path, strlen(path) + 1));
    return fitted ? fitted : path;
}

// Runs under the loader's lock, with the object's name valid: copies what the record needs of
// the object that maps the address.
int visit(dl_phdr_info* info, size_t size, void* data)
{
    scan& s = *static_cast<scan*>(data);
    if (size >= offsetof(dl_phdr_info, dlpi_subs) + sizeof info->dlpi_subs)
        s.unloads = info->dlpi_subs;
    const char* name = info->dlpi_name ? info->dlpi_name : "";
    module_record r;
    memset(&r, 0, sizeof r);
    r.program = !name[0];
    r.bias = info->dlpi_addr;
    r.base = UINTPTR_MAX;
    // The program's segments were mapped one by one: in one piece only when each begins on the
    // page after the last one's end. A shared object's were mapped in one piece.
    r.contiguous = true;
    uintptr_t next_page = 0;
    const uintptr_t page = s.page_size;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD)
            continue;
        const uintptr_t start = info->dlpi_addr + ph.p_vaddr;
        const uintptr_t end = start + ph.p_memsz;
        // Where the loader's mapping of the segment begins: the lowest one is dladdr's base.
        const uintptr_t mapped = info->dlpi_addr + (ph.p_vaddr & ~(page - 1));
        if (mapped < r.base)
            r.base = mapped;
        if (r.program && next_page && mapped != next_page)
            r.contiguous = false;
        next_page = (end + page - 1) & ~(page - 1);
        r.end = end > r.end ? end : r.end;
        if (r.segment_count < module_record::max_segments) {
            r.segments[r.segment_count++] = {start, end};
        } else {
            // More than a record keeps: the last one covers the rest.
            module_record::range& last = r.segments[module_record::max_segments - 1];
            last.end = end > last.end ? end : last.end;
        }
    }
    if (!r.segment_count || !r.contains(s.address))
        return 0;
    r.path = r.program ? program_path() : copy(name);
    s.record = r.path ? static_cast<module_record*>(malloc(sizeof r)) : nullptr;
    if (!s.record) {
        free(r.path);
        s.out_of_memory = true;
        return 1;
    }
    *s.record = r;
    return 1;
}

int first_only(dl_phdr_info* info, size_t size, void* data)
{
    if (size >= offsetof(dl_phdr_info, dlpi_subs) + sizeof info->dlpi_subs)
        *static_cast<unsigned long long*>(data) = info->dlpi_subs;
    return 1; // the count is the same in every entry
}

} // namespace

bool module_record::contains(uintptr_t address) const
{
    if (contiguous)
        return address >= base && address < end;
    for (size_t i = 0; i < segment_count; ++i)
        if (address >= segments[i].start && address < segments[i].end)
            return true;
    return false;
}

module_record* find_module(uintptr_t address)
{
    for (size_t i = 0; i < table_count; ++i)
        if (table[i]->contains(address))
            return table[i];
    return nullptr;
}

bool scan_loader(uintptr_t address, loader_view& out)
{
    if (!page_size)
        page_size = uintptr_t(sysconf(_SC_PAGESIZE));
    scan s = {address, page_size, nullptr, 0, false};
    dl_iterate_phdr(visit, &s);
    out.record = s.record;
    out.unloads = s.unloads;
    return !s.out_of_memory;
}

unsigned long long loader_unloads()
{
    unsigned long long unloads = 0;
    dl_iterate_phdr(first_only, &unloads);
    return unloads;
}

bool add_module(module_record* record)
{
    if (table_count == table_capacity) {
        const size_t capacity = table_capacity ? 2 * table_capacity : 16;
        void* grown = realloc(table, capacity * sizeof *table);
        if (!grown) {
            free_module(record);
            return false;
        }
        table = static_cast<module_record**>(grown);
        table_capacity = capacity;
    }
    table[table_count++] = record;
    return true;
}

void free_module(module_record* record)
{
    if (!record)
        return;
    destroy_symbol_index(record->symbols);
    destroy_dwarf_index(record->dwarf);
    free(record->path);
    free(record);
}

void clear_modules()
{
    for (size_t i = 0; i < table_count; ++i)
        free_module(table[i]);
    free(table);
    table = nullptr;
    table_count = table_capacity = 0;
}

} // namespace orvane_symbols
