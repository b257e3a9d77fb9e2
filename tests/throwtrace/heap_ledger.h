// What the heap stubs of both platforms keep (iat_heap_stubs.cpp on Windows,
// tests/linux/heap_stubs_linux.cpp on Linux): the ledger of the blocks handed out and the armed
// failures. The stubs call these under the guard; each platform gives the lock and the thread id.
#ifndef ORVANE_TESTS_HEAP_LEDGER_H
#define ORVANE_TESTS_HEAP_LEDGER_H

#include <stddef.h>
#include <stdint.h>

#include "iat_heap_stubs.h"

namespace heap_stubs {
namespace ledger_detail {

// The platform's part. The stubs run at throws on any thread: a lock that never allocates.
void lock();
void unlock();
// Never 0.
uint64_t this_thread();

struct guard {
    guard() { lock(); }
    ~guard() { unlock(); }
};

// A clean ledger, nothing armed.
void reset();
// Whether the armed failure, if any, takes this call; disarms it then.
bool take_failure(call kind, size_t bytes);
// A block handed out, a block given back (false: not one of the ledger's), a free of such.
void add(void* address, size_t bytes, bool zeroed);
bool remove(void* address);
void count_foreign_free();

} // namespace ledger_detail
} // namespace heap_stubs

#endif
