// The heap the library's own readers allocate from (the process heap on Windows, the C heap on
// Linux), and growable arrays of plain records on it: a failure to grow is an answer (memory ran
// out), never an exception.
#ifndef ORVANE_SYMBOLS_HEAP_H
#define ORVANE_SYMBOLS_HEAP_H

#include <stddef.h>
#include <stdint.h>

namespace orvane_symbols {

// Null when memory ran out (or the size does not fit a size_t).
void* allocate(size_t bytes);
// Null, with `block` left as it was, when memory ran out; `block` may be null.
void* reallocate(void* block, size_t bytes);
// `block` may be null.
void release(void* block);

// Adds `item` at the end, doubling the room when full; false when memory ran out.
template <typename T>
bool append(T*& items, uint32_t& count, uint32_t& capacity, const T& item)
{
    if (count == capacity) {
        if (capacity >= UINT32_MAX / 2)
            return false;
        const uint32_t grown = capacity ? 2 * capacity : 16;
        void* p = reallocate(items, size_t(grown) * sizeof(T));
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
