/*
 * Walks the import tables of a PE image already mapped in memory to find the slot a module calls
 * an imported function through, then swaps the pointer in it. Both lookups share one search, which
 * yields the slot and the descriptor it belongs to. A patch object finds its slot, saves the old
 * pointer and writes the new one, and its destructor writes the saved pointer back.
 */
#include "iat_patch.h"

#include <string.h>

namespace iat {

namespace {

template <typename T>
T* at_rva(HMODULE module, DWORD rva)
{
    return reinterpret_cast<T*>(reinterpret_cast<BYTE*>(module) + rva);
}

// The import descriptor of `dll` (any, when null) in `module` through which it imports
// `function` by name, and that import's address table entry.
void** find_import(HMODULE module, const char* dll, const char* function, const IMAGE_IMPORT_DESCRIPTOR** found)
{
    if (!module)
        return nullptr;
    const IMAGE_DOS_HEADER* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module);
    const IMAGE_NT_HEADERS64* nt = at_rva<const IMAGE_NT_HEADERS64>(module, dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0)
        return nullptr;
    for (const IMAGE_IMPORT_DESCRIPTOR* d = at_rva<const IMAGE_IMPORT_DESCRIPTOR>(module, imports.VirtualAddress);
         d->Name != 0; ++d) {
        if (dll && _stricmp(at_rva<const char>(module, d->Name), dll) != 0)
            continue;
        // Once loaded, the address table holds addresses only: the names are in the parallel
        // name table, which both linkers of this project emit.
        if (d->OriginalFirstThunk == 0)
            continue;
        // The two tables run in step, so the third name belongs to the third address slot.
        const IMAGE_THUNK_DATA64* name = at_rva<const IMAGE_THUNK_DATA64>(module, d->OriginalFirstThunk);
        void** entry = at_rva<void*>(module, d->FirstThunk);
        for (; name->u1.AddressOfData != 0; ++name, ++entry) {
            // An import by ordinal has no name to compare, and its value is not an RVA that could
            // be followed.
            if (IMAGE_SNAP_BY_ORDINAL64(name->u1.Ordinal))
                continue;
            const IMAGE_IMPORT_BY_NAME* by_name =
                at_rva<const IMAGE_IMPORT_BY_NAME>(module, DWORD(name->u1.AddressOfData));
            if (strcmp(reinterpret_cast<const char*>(by_name->Name), function) == 0) {
                *found = d;
                return entry;
            }
        }
    }
    return nullptr;
}

} // namespace

void** find_entry(HMODULE module, const char* dll, const char* function)
{
    const IMAGE_IMPORT_DESCRIPTOR* found;
    return find_import(module, dll, function, &found);
}

HMODULE exporter_of(HMODULE module, const char* function)
{
    const IMAGE_IMPORT_DESCRIPTOR* found;
    if (!find_import(module, nullptr, function, &found))
        return nullptr;
    // GetModuleHandleA adds no reference, so the caller must not free the result.
    return GetModuleHandleA(at_rva<const char>(module, found->Name));
}

bool write_entry(void** entry, void* value)
{
    DWORD old_protection;
    if (!VirtualProtect(entry, sizeof *entry, PAGE_READWRITE, &old_protection))
        return false;
    *entry = value;
    // VirtualProtect fails without a place to store the previous protection, even when nobody
    // needs it.
    DWORD ignored;
    VirtualProtect(entry, sizeof *entry, old_protection, &ignored);
    return true;
}

patch::patch(HMODULE module, const char* dll, const char* function, void* replacement)
    : entry_(find_entry(module, dll, function)), original_(nullptr)
{
    if (!entry_)
        return;
    // Two patches on one entry must end in reverse order, since the second saves the first one's
    // replacement as its original.
    original_ = *entry_;
    // After a failed write the null entry makes active() false and leaves the destructor nothing
    // to restore.
    if (!write_entry(entry_, replacement))
        entry_ = nullptr;
}

patch::~patch()
{
    if (entry_)
        write_entry(entry_, original_);
}

} // namespace iat
