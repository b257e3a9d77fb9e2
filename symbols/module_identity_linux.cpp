#include "module_identity.h"

#include <elf.h>
#include <link.h>
#include <string.h>
#include <unistd.h>

#include "text.h"

namespace orvane_symbols {
namespace {

struct search {
    uintptr_t lookup;
    uintptr_t address;
    module_identity* out;
    bool found;
};

// "elf ", two digits a byte and the NUL fit module_identity::identity.
const size_t max_build_id = (sizeof module_identity::identity - 5) / 2;

size_t padded(size_t size, size_t alignment)
{
    return (size + alignment - 1) & ~(alignment - 1);
}

// Cut at a character boundary when it does not fit.
void put_file_name(char (&field)[sizeof module_identity::module], const char* name)
{
    size_t length = strlen(name);
    if (length >= sizeof field) {
        length = sizeof field - 1;
        while (length > 0 && (name[length] & 0xC0) == 0x80)
            --length;
    }
    memcpy(field, name, length);
    field[length] = '\0';
}

// The GNU build id among the object's loaded notes, in hex; false when it has none.
bool put_build_id(const dl_phdr_info* info, text& identity)
{
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_NOTE)
            continue;
        // Notes are 4-byte aligned, or 8 in a segment aligned so (.note.gnu.property).
        const size_t alignment = ph.p_align == 8 ? 8 : 4;
        const unsigned char* at = reinterpret_cast<const unsigned char*>(info->dlpi_addr + ph.p_vaddr);
        const unsigned char* end = at + ph.p_memsz;
        while (size_t(end - at) >= sizeof(ElfW(Nhdr))) {
            const auto* note = reinterpret_cast<const ElfW(Nhdr)*>(at);
            const unsigned char* name = at + sizeof(ElfW(Nhdr));
            const size_t name_room = padded(note->n_namesz, alignment);
            const size_t desc_room = padded(note->n_descsz, alignment);
            if (name_room > size_t(end - name) || desc_room > size_t(end - name) - name_room)
                break;
            const unsigned char* desc = name + name_room;
            // An id longer than the line's room is not cut short: a prefix would name other builds.
            if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 && memcmp(name, "GNU", 4) == 0 &&
                note->n_descsz > 0 && note->n_descsz <= max_build_id) {
                identity.put(" ");
                for (size_t k = 0; k < note->n_descsz; ++k) {
                    identity.put_hex(desc[k] >> 4);
                    identity.put_hex(desc[k] & 15);
                }
                return true;
            }
            at = desc + desc_room;
        }
    }
    return false;
}

// Called by the loader with its list held: an object listed cannot be unmapped meanwhile, so
// everything is read here.
int visit(dl_phdr_info* info, size_t, void* data)
{
    search& s = *static_cast<search*>(data);
    uintptr_t lowest = UINTPTR_MAX;
    bool holds = false;
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD)
            continue;
        const uintptr_t start = info->dlpi_addr + ph.p_vaddr;
        holds = holds || (s.lookup >= start && s.lookup - start < ph.p_memsz);
        if (ph.p_vaddr < lowest)
            lowest = ph.p_vaddr;
    }
    if (!holds)
        return 0;
    module_identity& out = *s.out;
    // The base as the loader has it (dladdr's dli_fbase): where the lowest segment's page lies.
    const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
    out.offset = s.address - (info->dlpi_addr + (lowest & ~(page - 1)));
    const char* path = info->dlpi_name ? info->dlpi_name : "";
    char program[4096];
    if (!path[0]) {
        // The main program has no name in the loader's list.
        const ssize_t n = readlink("/proc/self/exe", program, sizeof program - 1);
        program[n > 0 ? n : 0] = '\0';
        path = program;
    }
    put_file_name(out.module, base_name(path));
    text identity(out.identity, sizeof out.identity);
    identity.put("elf");
    put_build_id(info, identity);
    identity.finish();
    s.found = true;
    return 1;
}

} // namespace

bool identify_module(const void* return_address, module_identity& out)
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(return_address);
    // The call before the return address: a call that never returns may end its object's code.
    search s = {address - 1, address, &out, false};
    if (address <= 1)
        return false;
    dl_iterate_phdr(visit, &s);
    return s.found;
}

} // namespace orvane_symbols
