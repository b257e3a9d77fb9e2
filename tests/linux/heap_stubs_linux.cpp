// The heap stubs of iat_heap_stubs.h on Linux. A copy of the throw library is linked with
// --wrap for malloc, calloc, realloc and free, so that its own calls, and no one else's, land
// here (__wrap_*); the program, linked without --wrap, exports these for that copy and calls the
// C library's own.
#include <pthread.h>
#include <stdlib.h>

#include "heap_ledger.h"
#include "iat_heap_stubs.h"

namespace heap_stubs {

namespace ledger_detail {

pthread_mutex_t stubs_lock = PTHREAD_MUTEX_INITIALIZER;

void lock() { pthread_mutex_lock(&stubs_lock); }
void unlock() { pthread_mutex_unlock(&stubs_lock); }
// glibc's pthread_t is the thread's control block address: never 0.
uint64_t this_thread() { return static_cast<uint64_t>(pthread_self()); }

} // namespace ledger_detail

scope::scope(const void*)
{
    ledger_detail::guard g;
    ledger_detail::reset();
}

} // namespace heap_stubs

using namespace heap_stubs;
using namespace heap_stubs::ledger_detail;

extern "C" {

__attribute__((visibility("default"))) void* __wrap_malloc(size_t bytes)
{
    guard g;
    if (take_failure(call::plain_alloc, bytes))
        return nullptr;
    void* result = malloc(bytes);
    if (result)
        add(result, bytes, false);
    return result;
}

__attribute__((visibility("default"))) void* __wrap_calloc(size_t count, size_t bytes)
{
    guard g;
    if (take_failure(call::zeroed_alloc, count * bytes))
        return nullptr;
    void* result = calloc(count, bytes);
    if (result)
        add(result, count * bytes, true);
    return result;
}

// The ledger only compares the old address with its entries, never reads through it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuse-after-free"
#endif
__attribute__((visibility("default"))) void* __wrap_realloc(void* old, size_t bytes)
{
    guard g;
    if (take_failure(call::realloc, bytes))
        return nullptr;
    void* result = realloc(old, bytes);
    if (result) {
        if (old && !remove(old))
            count_foreign_free();
        add(result, bytes, true);
    }
    return result;
}

__attribute__((visibility("default"))) void __wrap_free(void* address)
{
    guard g;
    if (address && !remove(address))
        count_foreign_free();
    free(address);
}

} // extern "C"
