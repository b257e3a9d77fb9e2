// The tables' memory on Windows: the process heap. The handle is read once per throw.
#ifndef ORVANE_THROWTRACE_TABLE_MEMORY_WINDOWS_H
#define ORVANE_THROWTRACE_TABLE_MEMORY_WINDOWS_H

#include <stddef.h>
#include <windows.h>

#include "compiler.h"

namespace orvane {
namespace stacktrace {
namespace impl {

struct table_memory {
    HANDLE heap;

    ORVANE_ALWAYS_INLINE table_memory() noexcept : heap(GetProcessHeap()) {}

    ORVANE_ALWAYS_INLINE void* allocate(size_t bytes) noexcept { return HeapAlloc(heap, 0, bytes); }
    ORVANE_ALWAYS_INLINE void* allocate_zeroed(size_t bytes) noexcept
    {
        return HeapAlloc(heap, HEAP_ZERO_MEMORY, bytes);
    }
    // What a growth adds is zeroed; on failure the block is intact and null is returned.
    ORVANE_ALWAYS_INLINE void* resize_zeroed(void* block, size_t, size_t bytes) noexcept
    {
        return HeapReAlloc(heap, HEAP_ZERO_MEMORY, block, bytes);
    }
    ORVANE_ALWAYS_INLINE void free(void* block) noexcept { HeapFree(heap, 0, block); }
};

} // namespace impl
} // namespace stacktrace
} // namespace orvane

#endif
