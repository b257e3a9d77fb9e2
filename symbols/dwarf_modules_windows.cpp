#include "dwarf_modules_windows.h"

#include <string.h>

#include "pe_sections_windows.h"

namespace orvane_symbols {
namespace {

// A process's traces touch a few modules: the readers of the last ones used are kept, and the
// oldest gives way to a new one.
const size_t kept = 16;

struct entry {
    HMODULE base; // null: unused
    DWORD size, time_stamp;
    WCHAR path[MAX_PATH + 1];
    mapped_file file;
    bool usable; // `reader` answers (else the module has no usable DWARF)
    dwarf::module reader;
};

entry entries[kept];
size_t next_entry;

void forget(entry& e)
{
    if (e.usable)
        dwarf::close_module(e.reader);
    unmap(e.file);
    e.base = nullptr;
    e.usable = false;
}

void build(entry& e, HMODULE module, const WCHAR* path, const IMAGE_NT_HEADERS64& loaded)
{
    e.base = module;
    e.size = loaded.OptionalHeader.SizeOfImage;
    e.time_stamp = loaded.FileHeader.TimeDateStamp;
    lstrcpynW(e.path, path, MAX_PATH + 1);
    e.usable = false;
    dwarf::sections s;
    dwarf::image_span image;
    if (map_image_file(path, loaded, e.file) && dwarf_sections(e.file, s, image))
        e.usable = dwarf::open_module(s, image, e.reader);
    // Nothing to read: the file need not stay mapped.
    if (!e.usable)
        unmap(e.file);
}

// Unmaps the files of modules that left (FreeLibrary): their files are not kept open longer
// than until the next module is read. A module that a call holds is still there.
void forget_unloaded()
{
    for (entry& e : entries) {
        HMODULE now = nullptr;
        if (e.base && !(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                               GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                           reinterpret_cast<LPCWSTR>(e.base), &now) &&
                        now == e.base))
            forget(e);
    }
}

// DWARF's sections all have names longer than 8 characters, which the section table gives as
// "/<offset in the file's string table>"; the loaded image's headers hold that table.
bool has_long_section_names(const IMAGE_NT_HEADERS64& loaded)
{
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(&loaded);
    for (WORD i = 0; i < loaded.FileHeader.NumberOfSections; ++i)
        if (section[i].Name[0] == '/')
            return true;
    return false;
}

} // namespace

dwarf::module* dwarf_reader(session& s, module_facts& module)
{
    if (module.dwarf_checked)
        return module.dwarf;
    module.dwarf_checked = true;
    module.dwarf = nullptr;
    if (!s.locked())
        return nullptr;
    const char* base = reinterpret_cast<const char*>(module.module);
    const auto& loaded =
        *reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
    // A module without them (every PDB module) costs no loader call and no file name compare in
    // each trace that touches it.
    if (!has_long_section_names(loaded))
        return nullptr;
    WCHAR path[MAX_PATH + 1];
    const DWORD length = GetModuleFileNameW(module.module, path, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH)
        return nullptr;
    entry* found = nullptr;
    for (entry& e : entries)
        if (e.base == module.module) {
            // Another module loaded where an unloaded one was is read anew.
            if (e.size == loaded.OptionalHeader.SizeOfImage && e.time_stamp == loaded.FileHeader.TimeDateStamp &&
                lstrcmpiW(e.path, path) == 0)
                found = &e;
            else
                forget(e);
            break;
        }
    if (!found) {
        forget_unloaded();
        found = &entries[next_entry];
        next_entry = (next_entry + 1) % kept;
        forget(*found);
        build(*found, module.module, path, loaded);
    }
    module.dwarf = found->usable ? &found->reader : nullptr;
    return module.dwarf;
}

void forget_dwarf_readers()
{
    for (entry& e : entries)
        forget(e);
    next_entry = 0;
}

} // namespace orvane_symbols
