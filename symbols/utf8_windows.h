// UTF-16 from DbgHelp and the loader into the UTF-8 fields of a frame. Done here rather than by
// WideCharToMultiByte: a trace converts three texts a frame, and the call cost more than the
// conversion.
#ifndef ORVANE_SYMBOLS_UTF8_WINDOWS_H
#define ORVANE_SYMBOLS_UTF8_WINDOWS_H

#include <stddef.h>

#include <windows.h>

namespace orvane_symbols {

// Copies NUL-terminated UTF-16 text into `field` (size > 0) as UTF-8, cut at a character
// boundary when too long, and always ends it with a NUL. A surrogate without its pair becomes
// U+FFFD, as WideCharToMultiByte makes it.
inline void utf8_copy(char* field, size_t size, const WCHAR* text)
{
    size_t used = 0;
    for (size_t i = 0;; ++i) {
        unsigned c = text[i];
        // Names and paths are nearly all ASCII: one byte each, one test.
        if (c - 1u < 0x7Fu) {
            if (used + 1 >= size)
                break;
            field[used++] = char(c);
            continue;
        }
        if (c == 0)
            break;
        if (c >= 0xD800 && c < 0xDC00 && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
            ++i;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;
        }
        const size_t n = c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        if (used + n >= size)
            break;
        static const unsigned char lead[5] = {0, 0, 0xC0, 0xE0, 0xF0};
        field[used] = char(lead[n] | c >> (6 * (n - 1)));
        for (size_t b = 1; b < n; ++b)
            field[used + b] = char(0x80 | (c >> (6 * (n - 1 - b)) & 0x3F));
        used += n;
    }
    field[used] = '\0';
}

} // namespace orvane_symbols

#endif
