#include "coff_symbols_windows.h"

#include <stdlib.h>
#include <string.h>

#ifdef __MINGW32__
#include <cxxabi.h>
#endif

namespace orvane_symbols {
namespace {

// A symbol table record: 8 bytes of name (or 0 and an offset into the string table), the
// value, the section number, the type, the storage class and the count of records that follow
// it as auxiliary data.
const size_t record_size = 18;
const unsigned char storage_external = 2, storage_static = 3;
const unsigned type_function = 2; // the derived type in bits 4-5

unsigned read16(const unsigned char* p) { return p[0] | p[1] << 8; }
DWORD read32(const unsigned char* p) { return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24; }

// Reads exactly `size` bytes at `offset`; false at the end of the file or on an error.
bool read_at(HANDLE file, DWORD64 offset, void* into, DWORD size)
{
    OVERLAPPED at;
    memset(&at, 0, sizeof at);
    at.Offset = DWORD(offset);
    at.OffsetHigh = DWORD(offset >> 32);
    DWORD got = 0;
    return ReadFile(file, into, size, &got, &at) && got == size;
}

// Whether the file is the image that was loaded: its file header says the same.
bool same_image(HANDLE file, LONG header_offset, const IMAGE_FILE_HEADER& loaded)
{
    IMAGE_FILE_HEADER header;
    return header_offset > 0 && read_at(file, DWORD64(header_offset) + 4, &header, sizeof header) &&
           header.TimeDateStamp == loaded.TimeDateStamp &&
           header.PointerToSymbolTable == loaded.PointerToSymbolTable &&
           header.NumberOfSymbols == loaded.NumberOfSymbols && header.NumberOfSections == loaded.NumberOfSections;
}

struct best_symbol {
    bool found;
    DWORD rva;
    unsigned char name[8];
};

// The function symbol nearest below or at `rva` in the section that holds it.
best_symbol nearest_function(HANDLE file, const IMAGE_FILE_HEADER& header, const IMAGE_SECTION_HEADER* sections,
                             DWORD rva)
{
    best_symbol best = {false, 0, {}};
    unsigned char chunk[227 * record_size];
    const DWORD count = header.NumberOfSymbols;
    DWORD skip = 0;
    for (DWORD first = 0; first < count;) {
        const DWORD records = count - first < 227 ? count - first : 227;
        if (!read_at(file, header.PointerToSymbolTable + DWORD64(first) * record_size, chunk, records * record_size))
            break;
        for (DWORD i = 0; i < records; ++i) {
            const unsigned char* r = chunk + i * record_size;
            if (skip) {
                --skip;
                continue;
            }
            skip = r[17];
            const int section = short(read16(r + 12));
            if (section < 1 || section > header.NumberOfSections || ((read16(r + 14) >> 4) & 3) != type_function ||
                (r[16] != storage_external && r[16] != storage_static))
                continue;
            const IMAGE_SECTION_HEADER& s = sections[section - 1];
            const DWORD at = s.VirtualAddress + read32(r + 8);
            if (rva < s.VirtualAddress || rva - s.VirtualAddress >= s.Misc.VirtualSize || at > rva ||
                (best.found && at <= best.rva))
                continue;
            best.found = true;
            best.rva = at;
            memcpy(best.name, r, sizeof best.name);
        }
        first += records;
    }
    return best;
}

// The symbol's name: inline when it fits 8 bytes, else at an offset into the string table that
// follows the symbol records.
bool name_of(HANDLE file, const IMAGE_FILE_HEADER& header, const best_symbol& symbol, char* name, size_t size)
{
    if (read32(symbol.name) != 0) {
        size_t n = 0;
        while (n < sizeof symbol.name && symbol.name[n] && n + 1 < size) {
            name[n] = char(symbol.name[n]);
            ++n;
        }
        name[n] = '\0';
        return n > 0;
    }
    // The string table starts with its own size, which bounds the name's read.
    char text[512];
    const DWORD64 strings = header.PointerToSymbolTable + DWORD64(header.NumberOfSymbols) * record_size;
    unsigned char table_size[4];
    const DWORD offset = read32(symbol.name + 4);
    if (!read_at(file, strings, table_size, sizeof table_size) || offset < 4 || offset >= read32(table_size))
        return false;
    DWORD want = read32(table_size) - offset;
    if (want > sizeof text)
        want = sizeof text;
    if (!read_at(file, strings + offset, text, want))
        return false;
    size_t n = 0;
    while (n < want && text[n] && n + 1 < size) {
        name[n] = text[n];
        ++n;
    }
    name[n] = '\0';
    return n > 0;
}

// The GCC ABI's symbol names are mangled: written as DWARF names them, when the C++ runtime
// that the library links (libstdc++) can demangle them; as they are otherwise, or when it
// cannot (no memory, not a C++ name).
void demangle(char* name, size_t size)
{
#ifdef __MINGW32__
    int status = 0;
    char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    if (status == 0 && readable) {
        size_t n = strlen(readable);
        if (n >= size)
            n = size - 1;
        memcpy(name, readable, n);
        name[n] = '\0';
    }
    free(readable);
#else
    (void)name;
    (void)size;
#endif
}

} // namespace

bool coff_function_at(HMODULE module, DWORD64 code, char* name, size_t size, DWORD64& start)
{
    const char* base = reinterpret_cast<const char*>(module);
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    const IMAGE_FILE_HEADER& header = nt->FileHeader;
    if (size == 0 || header.PointerToSymbolTable == 0 || header.NumberOfSymbols == 0 ||
        code < reinterpret_cast<DWORD64>(module))
        return false;
    WCHAR path[MAX_PATH + 1];
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH)
        return false;
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bool found = false;
    if (same_image(file, dos->e_lfanew, header)) {
        const DWORD rva = DWORD(code - reinterpret_cast<DWORD64>(module));
        const best_symbol best = nearest_function(file, header, IMAGE_FIRST_SECTION(nt), rva);
        found = best.found && name_of(file, header, best, name, size);
        if (found)
            demangle(name, size);
        if (found)
            start = reinterpret_cast<DWORD64>(module) + best.rva;
    }
    CloseHandle(file);
    return found;
}

} // namespace orvane_symbols
