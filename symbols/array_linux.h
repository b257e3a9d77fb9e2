// Growable arrays of plain records for the DWARF indexes: malloc'd, doubled when full, and a
// failure to grow is an answer (memory ran out), not an exception.
#ifndef ORVANE_SYMBOLS_ARRAY_LINUX_H
#define ORVANE_SYMBOLS_ARRAY_LINUX_H

#include <stdint.h>
#include <stdlib.h>

namespace orvane_symbols {

template <typename T>
bool append(T*& items, uint32_t& count, uint32_t& capacity, const T& item)
{
    if (count == capacity) {
        const uint32_t grown = capacity ? 2 * capacity : 64;
        void* p = realloc(items, grown * sizeof(T));
        if (!p)
            return false;
        items = static_cast<T*>(p);
        capacity = grown;
    }
    items[count++] = item;
    return true;
}

} // namespace orvane_symbols

#endif
