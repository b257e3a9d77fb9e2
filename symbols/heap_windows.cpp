#include "heap.h"

#include <windows.h>

namespace orvane_symbols {

// The process heap, as the throw library's tables use: it outlives the library, so a block
// given back at unload goes back to a heap that is still there.
void* allocate(size_t bytes)
{
    return HeapAlloc(GetProcessHeap(), 0, bytes ? bytes : 1);
}

void* reallocate(void* block, size_t bytes)
{
    if (!block)
        return allocate(bytes);
    return HeapReAlloc(GetProcessHeap(), 0, block, bytes ? bytes : 1);
}

void release(void* block)
{
    if (block)
        HeapFree(GetProcessHeap(), 0, block);
}

} // namespace orvane_symbols
