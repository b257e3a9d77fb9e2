// Reads the little-endian numbers, LEB128 numbers and strings of a DWARF section without ever
// leaving it: a read past the end fails the cursor (ok() false), returns 0 and leaves it at the
// end, so every loop that reads until the end or until a failure ends within the data's size.
#ifndef ORVANE_SYMBOLS_DWARF_CURSOR_H
#define ORVANE_SYMBOLS_DWARF_CURSOR_H

#include <stddef.h>
#include <stdint.h>

namespace orvane_symbols {
namespace dwarf {

// A piece of a module's file: a section, or a part of one.
struct bytes {
    const unsigned char* data;
    size_t size;
};

class cursor {
public:
    cursor() : begin_(nullptr), at_(nullptr), end_(nullptr), ok_(false) {}
    // Starts at `offset` of `b`; failed at once when the offset lies past its end.
    cursor(bytes b, uint64_t offset) : begin_(b.data), at_(b.data), end_(b.data + b.size), ok_(offset <= b.size)
    {
        at_ = ok_ ? b.data + offset : end_;
    }

    bool ok() const { return ok_; }
    bool at_end() const { return at_ == end_; }
    uint64_t offset() const { return uint64_t(at_ - begin_); }
    size_t left() const { return size_t(end_ - at_); }
    const unsigned char* here() const { return at_; }

    void fail()
    {
        ok_ = false;
        at_ = end_;
    }

    bool skip(uint64_t n)
    {
        if (n > left()) {
            fail();
            return false;
        }
        at_ += n;
        return true;
    }

    // A fixed-size number of 1 to 8 bytes.
    uint64_t fixed(unsigned size)
    {
        if (size > 8 || size > left()) {
            fail();
            return 0;
        }
        uint64_t v = 0;
        for (unsigned i = 0; i < size; ++i)
            v |= uint64_t(at_[i]) << (8 * i);
        at_ += size;
        return v;
    }
    uint8_t u8() { return uint8_t(fixed(1)); }
    uint16_t u16() { return uint16_t(fixed(2)); }
    uint32_t u32() { return uint32_t(fixed(4)); }
    uint64_t u64() { return fixed(8); }

    // Bits past the 64th are dropped; each byte read moves on, so an endless run cannot be.
    uint64_t uleb()
    {
        uint64_t v = 0;
        for (unsigned shift = 0;; shift += 7) {
            if (at_ == end_) {
                fail();
                return 0;
            }
            const unsigned char b = *at_++;
            if (shift < 64)
                v |= uint64_t(b & 0x7f) << shift;
            if (!(b & 0x80))
                return v;
        }
    }

    int64_t sleb()
    {
        uint64_t v = 0;
        for (unsigned shift = 0;; shift += 7) {
            if (at_ == end_) {
                fail();
                return 0;
            }
            const unsigned char b = *at_++;
            if (shift < 64)
                v |= uint64_t(b & 0x7f) << shift;
            if (!(b & 0x80)) {
                if (shift + 7 < 64 && (b & 0x40))
                    v |= ~uint64_t(0) << (shift + 7);
                return int64_t(v);
            }
        }
    }

    // A NUL-terminated string inside the data, or null (and failed) when no NUL ends it there.
    const char* string()
    {
        for (const unsigned char* p = at_; p != end_; ++p)
            if (*p == 0) {
                const char* s = reinterpret_cast<const char*>(at_);
                at_ = p + 1;
                return s;
            }
        fail();
        return nullptr;
    }

    // A unit's length field: 4 bytes, or 0xffffffff and 8 bytes in the 64-bit format.
    uint64_t initial_length(unsigned& offset_size)
    {
        uint64_t length = u32();
        offset_size = 4;
        if (length == 0xffffffffu) {
            length = u64();
            offset_size = 8;
        }
        return length;
    }

private:
    const unsigned char* begin_;
    const unsigned char* at_;
    const unsigned char* end_;
    bool ok_;
};

// The string at `offset` of a string section, or null when it does not end inside it.
inline const char* string_at(bytes section, uint64_t offset)
{
    cursor c(section, offset);
    return c.ok() ? c.string() : nullptr;
}

} // namespace dwarf
} // namespace orvane_symbols

#endif
