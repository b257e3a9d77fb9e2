// Global allocation functions on the C runtime's heap, as the static CRT provides them.
// There is no C++ standard library on this target, so a failed allocation cannot throw
// std::bad_alloc: it ends the process instead, the only behaviour that keeps the
// "new never returns null" contract.
#include <stdlib.h>

void *operator new(size_t size)
{
    void *block = malloc(size ? size : 1);
    if (!block)
        abort();
    return block;
}
void *operator new[](size_t size) { return operator new(size); }
void operator delete(void *block) noexcept { free(block); }
void operator delete[](void *block) noexcept { free(block); }
void operator delete(void *block, size_t) noexcept { free(block); }
void operator delete[](void *block, size_t) noexcept { free(block); }
