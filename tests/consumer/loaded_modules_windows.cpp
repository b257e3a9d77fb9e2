/*
 * Finds a loaded module, by an address inside it or by file name, and checks that its name is the
 * expected one and its folder the program's own. Both lookups give a null handle when nothing
 * matches, which the shared check reports as not loaded. Function starts come from the unwind
 * tables, and the PATH check is a plain text search.
 */
#include "loaded_modules.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>

namespace {

// The folder part of a module path, lower-cased; false when the path cannot be had.
bool folder_of(HMODULE module, char* path, size_t size, const char** file)
{
    // A result equal to size means the path was cut off.
    const DWORD n = GetModuleFileNameA(module, path, static_cast<DWORD>(size));
    if (n == 0 || n >= size)
        return false;
    for (char* c = path; *c; ++c)
        *c = static_cast<char>(tolower(static_cast<unsigned char>(*c)));
    // The path is split in place: *file points into the caller's buffer and lives only as long as
    // it.
    char* slash = strrchr(path, '\\');
    if (!slash)
        return false;
    *slash = '\0';
    *file = slash + 1;
    return true;
}

bool beside_program(HMODULE module, const char* file)
{
    char program[MAX_PATH], dll[MAX_PATH];
    const char* program_file = nullptr;
    const char* dll_file = nullptr;
    // The null test must come first, as GetModuleFileNameA takes a null module for the program
    // itself.
    if (!module || !folder_of(nullptr, program, sizeof program, &program_file) ||
        !folder_of(module, dll, sizeof dll, &dll_file)) {
        printf("%s: not loaded\n", file);
        return false;
    }
    // folder_of has lower-cased both folders, so strcmp is enough for them; file keeps the
    // caller's case.
    const bool ok = _stricmp(dll_file, file) == 0 && strcmp(dll, program) == 0;
    printf("%s: %s\\%s%s\n", file, dll, dll_file, ok ? "" : " (expected beside the program)");
    return ok;
}

} // namespace

bool module_from_package(const void* address, const char* file)
{
    HMODULE module = nullptr;
    // With these flags the second argument is an address, not a name, and no reference is taken
    // that would need FreeLibrary.
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       static_cast<const char*>(address), &module);
    return beside_program(module, file);
}

bool library_from_package(const char* file) { return beside_program(GetModuleHandleA(file), file); }

const void* function_of(const void* address)
{
    DWORD64 base = 0;
    PRUNTIME_FUNCTION entry = RtlLookupFunctionEntry(reinterpret_cast<DWORD64>(address), &base, nullptr);
    // BeginAddress is an offset from the module's base: base 0x140000000 and offset 0x1000 give
    // 0x140001000.
    return entry ? reinterpret_cast<const void*>(base + entry->BeginAddress) : nullptr;
}

bool search_path_names_no_mingw_folder()
{
    // Wine puts the folders of WINEPATH ahead of the program's PATH.
    char value[8192] = "";
    const DWORD n = GetEnvironmentVariableA("PATH", value, sizeof value);
    // For a value that does not fit, the result is the size needed, and the check fails instead of
    // searching an incomplete PATH. An unset PATH leaves value empty and passes.
    if (n >= sizeof value)
        return false;
    for (char* c = value; *c; ++c)
        *c = static_cast<char>(tolower(static_cast<unsigned char>(*c)));
    const bool ok = strstr(value, "mingw") == nullptr;
    printf("PATH: \"%s\"%s\n", value, ok ? "" : " (names a MinGW-w64 folder)");
    return ok;
}
