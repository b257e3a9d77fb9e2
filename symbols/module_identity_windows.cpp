#include "module_identity.h"

#include <string.h>

#include <windows.h>

#include "text.h"

namespace orvane_symbols {
namespace {

// The file name as UTF-8, cut at a character boundary when it does not fit.
void put_file_name(char (&field)[sizeof module_identity::module], const WCHAR* path)
{
    const WCHAR* name = path;
    for (const WCHAR* p = path; *p; ++p)
        if (*p == '\\' || *p == '/')
            name = p + 1;
    char utf8[3 * MAX_PATH + 1];
    int n = WideCharToMultiByte(CP_UTF8, 0, name, -1, utf8, int(sizeof utf8), nullptr, nullptr);
    size_t length = n > 0 ? size_t(n) - 1 : 0;
    if (length >= sizeof field) {
        length = sizeof field - 1;
        while (length > 0 && (utf8[length] & 0xC0) == 0x80)
            --length;
    }
    memcpy(field, utf8, length);
    field[length] = '\0';
}

} // namespace

bool identify_module(const void* return_address, module_identity& out)
{
    // The call before the return address: a call that never returns may end its module's code.
    const char* lookup = static_cast<const char*>(return_address) - 1;
    if (!return_address || !lookup)
        return false;
    HMODULE module = nullptr;
    // A reference of its own while the headers are read: another thread's FreeLibrary must not
    // unmap them midway.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(lookup), &module))
        return false;
    WCHAR path[MAX_PATH + 1];
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH + 1);
    const bool named = length > 0 && length <= MAX_PATH;
    if (named) {
        put_file_name(out.module, path);
        const char* base = reinterpret_cast<const char*>(module);
        out.offset = uint64_t(static_cast<const char*>(return_address) - base);
        // The loader checked these headers when it mapped the image.
        auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
        auto nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
        text identity(out.identity, sizeof out.identity);
        identity.put("pe ");
        const DWORD stamp = nt->FileHeader.TimeDateStamp;
        for (int shift = 28; shift >= 0; shift -= 4)
            identity.put_hex((stamp >> shift) & 15);
        identity.put(" ");
        identity.put_hex(nt->OptionalHeader.SizeOfImage);
        identity.finish();
    }
    FreeLibrary(module);
    return named;
}

} // namespace orvane_symbols
