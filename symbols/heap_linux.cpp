#include "heap.h"

#include <stdlib.h>

namespace orvane_symbols {

// The C heap: the indexes' arrays are also given back with free() where their owners go.
void* allocate(size_t bytes)
{
    return malloc(bytes ? bytes : 1);
}

void* reallocate(void* block, size_t bytes)
{
    return realloc(block, bytes ? bytes : 1);
}

void release(void* block)
{
    free(block);
}

} // namespace orvane_symbols
