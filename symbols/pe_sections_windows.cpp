/*
 * Opens an image file from disk, accepts it only when its headers match the loaded image, and
 * finds the DWARF sections in it. A mapped_file filled by map_image_file goes to dwarf_sections
 * and at last to unmap. Sections are not copied: the ranges handed out point into the view and die
 * with it. Positions read from the file are compared with its size before they are followed.
 */
#include "pe_sections_windows.h"

#include <string.h>

namespace orvane_symbols {
namespace {

const size_t symbol_record_size = 18;

// The file's NT headers, when they lie inside it.
const IMAGE_NT_HEADERS64* headers_of(const unsigned char* view, size_t size)
{
    if (size < sizeof(IMAGE_DOS_HEADER))
        return nullptr;
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(view);
    // The field is signed: going through DWORD turns a negative value into a large offset without
    // sign extension. Testing at > size first keeps size - at from wrapping.
    const size_t at = size_t(DWORD(dos->e_lfanew));
    if (dos->e_magic != IMAGE_DOS_SIGNATURE || at > size || size - at < sizeof(IMAGE_NT_HEADERS64))
        return nullptr;
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(view + at);
    if (nt->Signature != IMAGE_NT_SIGNATURE || nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC)
        return nullptr;
    return nt;
}

// A section's name: 8 bytes, or "/N", N the offset of the name in the string table.
bool name_is(const mapped_file& f, const IMAGE_FILE_HEADER& h, const IMAGE_SECTION_HEADER& s, const char* want)
{
    const char* raw = reinterpret_cast<const char*>(s.Name);
    if (raw[0] != '/') {
        const size_t n = strlen(want);
        // A name of exactly 8 characters fills the field and has no NUL to check.
        return n <= 8 && memcmp(raw, want, n) == 0 && (n == 8 || raw[n] == '\0');
    }
    uint64_t offset = 0;
    for (int i = 1; i < 8 && raw[i] >= '0' && raw[i] <= '9'; ++i)
        offset = offset * 10 + uint64_t(raw[i] - '0');
    // The string table follows the symbol records: with symbols at 1000 and 10 records it starts
    // at 1180, so "/4" names the text at 1184. The sum is 64-bit because the 32-bit fields could
    // overflow it.
    const uint64_t strings = uint64_t(h.PointerToSymbolTable) + uint64_t(h.NumberOfSymbols) * symbol_record_size;
    if (h.PointerToSymbolTable == 0 || strings + offset >= f.size)
        return false;
    const char* name = reinterpret_cast<const char*>(f.view + strings + offset);
    const size_t n = strlen(want);
    // Comparing the NUL as well keeps ".debug_line" from matching ".debug_line_str".
    return f.size - (strings + offset) > n && memcmp(name, want, n + 1) == 0;
}

} // namespace

bool map_image_file(const WCHAR* path, const IMAGE_NT_HEADERS64& loaded, mapped_file& out)
{
    out = mapped_file{};
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER size;
    HANDLE mapping = nullptr;
    const void* view = nullptr;
    if (GetFileSizeEx(file, &size) && size.QuadPart > 0 && uint64_t(size.QuadPart) <= SIZE_MAX)
        mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping)
        view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    // Stored before the checks, so that unmap releases whatever was opened, even when a later step
    // failed.
    out = mapped_file{file, mapping, static_cast<const unsigned char*>(view), view ? size_t(size.QuadPart) : 0};
    const IMAGE_NT_HEADERS64* nt = view ? headers_of(out.view, out.size) : nullptr;
    if (!nt || nt->FileHeader.TimeDateStamp != loaded.FileHeader.TimeDateStamp ||
        nt->OptionalHeader.SizeOfImage != loaded.OptionalHeader.SizeOfImage) {
        unmap(out);
        return false;
    }
    return true;
}

void unmap(mapped_file& f)
{
    if (f.view)
        UnmapViewOfFile(f.view);
    if (f.mapping)
        CloseHandle(f.mapping);
    if (f.file && f.file != INVALID_HANDLE_VALUE)
        CloseHandle(f.file);
    // Clearing the handles makes a second unmap do nothing.
    f = mapped_file{};
}

bool dwarf_sections(const mapped_file& f, dwarf::sections& out, dwarf::image_span& image)
{
    out = dwarf::sections{};
    const IMAGE_NT_HEADERS64* nt = headers_of(f.view, f.size);
    if (!nt)
        return false;
    const IMAGE_FILE_HEADER& h = nt->FileHeader;
    // The file states its optional header's size, and the section table starts right after that
    // many bytes.
    const size_t first = size_t(reinterpret_cast<const unsigned char*>(&nt->OptionalHeader) - f.view) +
                         h.SizeOfOptionalHeader;
    if (first > f.size || (f.size - first) / sizeof(IMAGE_SECTION_HEADER) < h.NumberOfSections)
        return false;
    const auto* table = reinterpret_cast<const IMAGE_SECTION_HEADER*>(f.view + first);
    struct wanted {
        const char* name;
        dwarf::bytes* into;
    } const names[] = {
        {".debug_info", &out.info},         {".debug_abbrev", &out.abbrev},   {".debug_line", &out.line},
        {".debug_str", &out.str},           {".debug_line_str", &out.line_str}, {".debug_aranges", &out.aranges},
        {".debug_ranges", &out.ranges},     {".debug_rnglists", &out.rnglists}, {".debug_addr", &out.addr},
        {".debug_str_offsets", &out.str_offsets},
    };
    for (WORD i = 0; i < h.NumberOfSections; ++i) {
        const IMAGE_SECTION_HEADER& s = table[i];
        // The section's bytes in the file: its virtual size when set (the raw size is padded to
        // the file alignment), never past the file's end.
        uint64_t size = s.SizeOfRawData;
        // With 0x600 raw bytes and a virtual size of 0x5A4, the section is 0x5A4 bytes long and
        // the padding stays out.
        if (s.Misc.VirtualSize && s.Misc.VirtualSize < size)
            size = s.Misc.VirtualSize;
        if (s.PointerToRawData > f.size || size > f.size - s.PointerToRawData)
            continue;
        // When a name occurs twice, the first section found keeps the slot.
        for (const wanted& w : names)
            if (!w.into->data && name_is(f, h, s, w.name))
                *w.into = dwarf::bytes{f.view + s.PointerToRawData, size_t(size)};
    }
    image.base = nt->OptionalHeader.ImageBase;
    image.size = nt->OptionalHeader.SizeOfImage;
    // Entries in .debug_info cannot be decoded without their abbreviations, so both are required;
    // the other sections may be absent.
    return out.info.size > 0 && out.abbrev.size > 0;
}

} // namespace orvane_symbols
