// A bounded text writer: counts every byte it is given, stores only what fits before the last
// byte of the buffer, which finish() makes the terminating NUL.
#ifndef ORVANE_SYMBOLS_TEXT_H
#define ORVANE_SYMBOLS_TEXT_H

#include <stddef.h>
#include <stdint.h>

namespace orvane_symbols {

class text {
public:
    // buffer may be null when size is 0.
    text(char* buffer, size_t size) : buffer_(buffer), size_(buffer ? size : 0) {}

    void put(const char* s)
    {
        for (; *s; ++s)
            put_char(*s);
    }

    // At least `width` characters, padded with spaces on the right.
    void put_decimal(uint64_t value, size_t width)
    {
        char digits[20];
        size_t n = 0;
        do {
            digits[n++] = char('0' + value % 10);
            value /= 10;
        } while (value);
        for (size_t i = n; i > 0; --i)
            put_char(digits[i - 1]);
        for (; n < width; ++n)
            put_char(' ');
    }

    void put_hex(uint64_t value)
    {
        char digits[16];
        size_t n = 0;
        do {
            digits[n++] = "0123456789abcdef"[value & 15];
            value >>= 4;
        } while (value);
        for (size_t i = n; i > 0; --i)
            put_char(digits[i - 1]);
    }

    // Writes the NUL (when there is room for any byte) and returns the size the whole text
    // needs, NUL included.
    size_t finish()
    {
        if (size_)
            buffer_[used_ < size_ ? used_ : size_ - 1] = '\0';
        return used_ + 1;
    }

private:
    void put_char(char c)
    {
        if (used_ + 1 < size_)
            buffer_[used_] = c;
        ++used_;
    }

    char* buffer_;
    size_t size_;
    size_t used_ = 0;
};

// The part of a path after its last folder separator.
inline const char* base_name(const char* path)
{
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/')
            name = p + 1;
    return name;
}

} // namespace orvane_symbols

#endif
