// An image file mapped read-only, and the DWARF sections in it. The loader maps no debug
// section; the file holds them, named in the COFF string table when longer than 8 characters
// ("/4" for ".debug_info").
#ifndef ORVANE_SYMBOLS_PE_SECTIONS_WINDOWS_H
#define ORVANE_SYMBOLS_PE_SECTIONS_WINDOWS_H

#include <stddef.h>

#include <windows.h>

#include "dwarf_forms.h"
#include "dwarf_lines.h"

namespace orvane_symbols {

struct mapped_file {
    HANDLE file, mapping; // null when not mapped
    const unsigned char* view;
    size_t size;
};

// Maps the file at `path` when its headers say it is the image loaded with `loaded` (time stamp
// and size of image); false otherwise, nothing mapped.
bool map_image_file(const WCHAR* path, const IMAGE_NT_HEADERS64& loaded, mapped_file& out);
void unmap(mapped_file& f);

// The DWARF sections of a mapped image file, each within the file, and where the image lies in
// DWARF's addresses (its preferred base). False when it has no .debug_info.
bool dwarf_sections(const mapped_file& f, dwarf::sections& out, dwarf::image_span& image);

} // namespace orvane_symbols

#endif
