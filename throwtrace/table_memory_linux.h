// The tables' memory on Linux: the C library's heap.
#ifndef ORVANE_THROWTRACE_TABLE_MEMORY_LINUX_H
#define ORVANE_THROWTRACE_TABLE_MEMORY_LINUX_H

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "compiler.h"

namespace orvane {
namespace stacktrace {
namespace impl {

struct table_memory {
    ORVANE_ALWAYS_INLINE void* allocate(size_t bytes) noexcept { return malloc(bytes); }
    ORVANE_ALWAYS_INLINE void* allocate_zeroed(size_t bytes) noexcept { return calloc(1, bytes); }
    // What a growth adds is zeroed; on failure the block is intact and null is returned.
    ORVANE_ALWAYS_INLINE void* resize_zeroed(void* block, size_t old_bytes, size_t bytes) noexcept
    {
        void* resized = realloc(block, bytes);
        if (resized && bytes > old_bytes)
            memset(static_cast<char*>(resized) + old_bytes, 0, bytes - old_bytes);
        return resized;
    }
    ORVANE_ALWAYS_INLINE void free(void* block) noexcept { ::free(block); }
};

} // namespace impl
} // namespace stacktrace
} // namespace orvane

#endif
