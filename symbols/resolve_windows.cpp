#include "resolve.h"

#include <stddef.h>
#include <string.h>

#include <dbghelp.h>

namespace orvane_symbols {
namespace {

// Copies UTF-16 text into a fixed UTF-8 field, cut at a character boundary when too long.
template <size_t N>
void put(char (&field)[N], const WCHAR* text)
{
    // N UTF-16 units make at most 3N bytes of UTF-8: more than the field takes, less than this.
    char utf8[3 * N + 1];
    size_t units = 0;
    while (units < N && text[units])
        ++units;
    int n = WideCharToMultiByte(CP_UTF8, 0, text, int(units), utf8, int(sizeof utf8 - 1), nullptr, nullptr);
    size_t length = n > 0 ? size_t(n) : 0;
    if (length >= N) {
        length = N - 1;
        while (length > 0 && (utf8[length] & 0xC0) == 0x80)
            --length;
    }
    memcpy(field, utf8, length);
    field[length] = '\0';
}

const WCHAR* base_name(const WCHAR* path)
{
    const WCHAR* name = path;
    for (const WCHAR* p = path; *p; ++p)
        if (*p == '\\' || *p == '/')
            name = p + 1;
    return name;
}

} // namespace

unsigned resolve(session& s, const void* address, bool return_address, orvane_symbols_frame& out)
{
    memset(&out, 0, sizeof out);
    out.address = address;
    const DWORD64 at = reinterpret_cast<DWORD64>(address);
    const DWORD64 lookup = return_address ? at - 1 : at;
    if (at == 0 || lookup == 0)
        return 0;

    // The loader, not DbgHelp, says which module holds the address: it answers for any address
    // without touching it, so an unmapped or wild one never reaches DbgHelp.
    HMODULE module = s.hold_module(reinterpret_cast<const void*>(lookup));
    if (!module)
        return 0;
    WCHAR path[MAX_PATH + 1];
    DWORD length = GetModuleFileNameW(module, path, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH)
        return 0;
    put(out.module, base_name(path));
    out.module_offset = at - reinterpret_cast<DWORD64>(module);
    unsigned found = ORVANE_SYMBOLS_MODULE;
    if (!s.knows(lookup, module, path))
        return found;

    union {
        SYMBOL_INFOW info;
        char bytes[sizeof(SYMBOL_INFOW) + 1024 * sizeof(WCHAR)];
    } symbol;
    memset(&symbol, 0, sizeof symbol);
    symbol.info.SizeOfStruct = sizeof(SYMBOL_INFOW);
    symbol.info.MaxNameLen = (sizeof symbol.bytes - sizeof(SYMBOL_INFOW)) / sizeof(WCHAR);
    DWORD64 displacement = 0;
    // The name runs past the one-element array that declares it: read it through the bytes.
    const WCHAR* name = reinterpret_cast<const WCHAR*>(symbol.bytes + offsetof(SYMBOL_INFOW, Name));
    if (SymFromAddrW(s.process(), lookup, &displacement, &symbol.info) && name[0]) {
        put(out.function, name);
        out.function_offset = at - symbol.info.Address;
        found |= ORVANE_SYMBOLS_FUNCTION;
    }

    IMAGEHLP_LINEW64 line;
    memset(&line, 0, sizeof line);
    line.SizeOfStruct = sizeof line;
    DWORD column = 0;
    if (SymGetLineFromAddrW64(s.process(), lookup, &column, &line) && line.FileName &&
        line.LineNumber) {
        put(out.file, line.FileName);
        out.line = line.LineNumber;
        found |= ORVANE_SYMBOLS_LINE;
    }
    return found;
}

// Inlined calls are not read yet: the chain is the frame itself.
size_t resolve_chain(session& s, const void* return_address, size_t first, orvane_symbols_frame* out, size_t count)
{
    orvane_symbols_frame frame;
    if (!resolve(s, return_address, true, frame))
        return 0;
    if (first == 0 && count > 0)
        out[0] = frame;
    return 1;
}

} // namespace orvane_symbols
