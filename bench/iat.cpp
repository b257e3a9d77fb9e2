/*
 * Finds and overwrites the slots through which a loaded module calls its imports, by walking the
 * PE headers of its image in memory. write_import_entry does not hand back the old pointer, so a
 * caller that means to restore it must read the slot first.
 */
#include "iat.h"

#include <string.h>

namespace bench {

namespace {

template <typename T>
T* at_rva(HMODULE module, DWORD rva)
{
    return reinterpret_cast<T*>(reinterpret_cast<BYTE*>(module) + rva);
}

} // namespace

void** import_entry(HMODULE module, const char* dll, const char* function)
{
    const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module);
    const IMAGE_NT_HEADERS64* nt = at_rva<const IMAGE_NT_HEADERS64>(module, dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0)
        return nullptr;
    for (const IMAGE_IMPORT_DESCRIPTOR* d = at_rva<const IMAGE_IMPORT_DESCRIPTOR>(module, imports.VirtualAddress);
         d->Name != 0; ++d) {
        // A loaded table holds addresses only; the names are in the parallel name table.
        if (_stricmp(at_rva<const char>(module, d->Name), dll) != 0 || d->OriginalFirstThunk == 0)
            continue;
        const IMAGE_THUNK_DATA64* name = at_rva<const IMAGE_THUNK_DATA64>(module, d->OriginalFirstThunk);
        void** entry = at_rva<void*>(module, d->FirstThunk);
        // The two arrays run in step: the name at index 3 belongs to the address at index 3, so
        // both pointers advance together.
        for (; name->u1.AddressOfData != 0; ++name, ++entry) {
            // An import by ordinal carries no name, so its value must not be followed as an RVA.
            if (IMAGE_SNAP_BY_ORDINAL64(name->u1.Ordinal))
                continue;
            const IMAGE_IMPORT_BY_NAME* by_name =
                at_rva<const IMAGE_IMPORT_BY_NAME>(module, DWORD(name->u1.AddressOfData));
            if (strcmp(reinterpret_cast<const char*>(by_name->Name), function) == 0)
                return entry;
        }
    }
    return nullptr;
}

bool write_import_entry(void** entry, void* value)
{
    DWORD old_protection;
    if (!VirtualProtect(entry, sizeof *entry, PAGE_READWRITE, &old_protection))
        return false;
    *entry = value;
    // VirtualProtect fails without a place for the old protection, so even an unused value needs a
    // variable.
    DWORD ignored;
    VirtualProtect(entry, sizeof *entry, old_protection, &ignored);
    return true;
}

} // namespace bench
