// The heap stubs of iat_heap_stubs.h on Linux. A copy of the throw library is linked with
// --wrap for malloc, calloc, realloc and free, so that its own calls, and no one else's, land
// here (__wrap_*); the program, linked without --wrap, exports these for that copy and calls the
// C library's own.
#include <pthread.h>
#include <stdlib.h>

#include "iat_heap_stubs.h"

namespace heap_stubs {
namespace {

struct block {
    void* address;
    size_t bytes;
    bool zeroed;
};
constexpr unsigned max_blocks = 256;
block blocks[max_blocks];
unsigned block_count;
unsigned foreign_frees;
bool overflow;

bool armed;
call armed_kind;
size_t armed_bytes;
pthread_t armed_thread;
unsigned nth_armed;  // 0: none
unsigned nth_counted;
pthread_t nth_thread;
bool nth_thread_set;

// The stubs run at throws on any thread: a lock that never allocates.
pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
struct guard {
    guard() { pthread_mutex_lock(&lock); }
    ~guard() { pthread_mutex_unlock(&lock); }
};

bool take_failure(call kind, size_t bytes)
{
    const pthread_t self = pthread_self();
    if (nth_thread_set && pthread_equal(nth_thread, self) && ++nth_counted == nth_armed) {
        nth_armed = 0;
        return true;
    }
    if (!armed || armed_kind != kind || !pthread_equal(armed_thread, self))
        return false;
    if (kind == call::plain_alloc && armed_bytes != bytes)
        return false;
    armed = false;
    return true;
}

void add(void* address, size_t bytes, bool zeroed)
{
    if (block_count == max_blocks) {
        overflow = true;
        return;
    }
    blocks[block_count++] = {address, bytes, zeroed};
}

bool remove(void* address)
{
    for (unsigned i = 0; i < block_count; ++i) {
        if (blocks[i].address == address) {
            blocks[i] = blocks[--block_count];
            return true;
        }
    }
    return false;
}

} // namespace

scope::scope(const void*)
{
    guard g;
    block_count = 0;
    foreign_frees = 0;
    overflow = false;
    armed = false;
    nth_armed = 0;
    nth_thread_set = false;
}

void fail_next(call kind, size_t bytes)
{
    guard g;
    armed = true;
    armed_kind = kind;
    armed_bytes = bytes;
    armed_thread = pthread_self();
}

void fail_nth_allocation(unsigned n)
{
    guard g;
    nth_armed = n;
    nth_counted = 0;
    nth_thread = pthread_self();
    nth_thread_set = true;
}

unsigned allocations_counted()
{
    guard g;
    return nth_counted;
}

bool failure_pending()
{
    guard g;
    return armed || nth_armed != 0;
}

ledger read()
{
    guard g;
    ledger result = {block_count, 0, 0, foreign_frees, overflow};
    for (unsigned i = 0; i < block_count; ++i) {
        if (blocks[i].bytes == 4096)
            ++result.live_4096;
        if (blocks[i].zeroed)
            result.live_zeroed_bytes += blocks[i].bytes;
    }
    return result;
}

} // namespace heap_stubs

using namespace heap_stubs;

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

__attribute__((visibility("default"))) void* __wrap_realloc(void* old, size_t bytes)
{
    guard g;
    if (take_failure(call::realloc, bytes))
        return nullptr;
    void* result = realloc(old, bytes);
    if (result) {
        if (old && !remove(old))
            ++foreign_frees;
        add(result, bytes, true);
    }
    return result;
}

__attribute__((visibility("default"))) void __wrap_free(void* address)
{
    guard g;
    if (address && !remove(address))
        ++foreign_frees;
    free(address);
}

} // extern "C"
