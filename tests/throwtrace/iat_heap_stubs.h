// Stubs for a module's process-heap imports (HeapAlloc, HeapReAlloc, HeapFree), put in through
// its import address table; on Linux, for the C library's malloc family, put in at the link of
// a copy of the library (tests/linux/heap_stubs_linux.cpp). They keep a ledger of the blocks the module holds, so a test sees
// what it allocates and whether it frees everything, and can make one chosen call fail the way
// the heap fails: a null result, the old block of a failed HeapReAlloc left as it was.
#ifndef ORVANE_TESTS_IAT_HEAP_STUBS_H
#define ORVANE_TESTS_IAT_HEAP_STUBS_H

#include <stddef.h>

#include "trace_record.h"
#ifdef _WIN32
#include <windows.h>

#include "iat_patch.h"
#endif

namespace heap_stubs {

// The size of the library's trace records: a frame buffer and the tail of its holders.
constexpr size_t record_bytes = ORVANE_TRACE_RECORD_BYTES;

enum class call {
    zeroed_alloc,  // HeapAlloc with HEAP_ZERO_MEMORY (calloc): a first slot array
    plain_alloc,   // HeapAlloc without it (malloc), of the given size: a trace record (record_bytes)
    realloc,       // HeapReAlloc (realloc): the resize of an existing slot array
};

// Patches the three imports of `module` (a clean ledger, nothing armed) and restores them at
// the end of the scope; and, in the GCC ABI, the HeapFree import of the entry DLL that `module`
// imports, which frees the trace records that thrown objects let go of last. Only one scope at
// a time.
#ifdef _WIN32
class scope {
public:
    explicit scope(HMODULE module);
    bool active() const { return alloc_.active() && realloc_.active() && free_.active(); }
    // The module was unloaded inside the scope: its table is gone, nothing to restore.
    void dismiss();

private:
    iat::patch alloc_;
    iat::patch realloc_;
    iat::patch free_;
    iat::patch entry_free_;
};
#else
// The stubs are linked in for the whole run: a scope only starts a clean ledger.
class scope {
public:
    explicit scope(const void* module);
    bool active() const { return true; }
    void dismiss() {}
};
#endif

// The next call of that kind on the calling thread returns null; one shot. For plain_alloc,
// only a call of exactly `bytes` counts.
void fail_next(call kind, size_t bytes = 0);
// Counts the calls that allocate (HeapAlloc and HeapReAlloc alike) on the calling thread from
// now on, and makes the n-th of them return null; one shot. n = 0 only counts.
void fail_nth_allocation(unsigned n);
// Allocating calls counted since the last fail_nth_allocation.
unsigned allocations_counted();
// True while an armed failure has not been used.
bool failure_pending();

struct ledger {
    unsigned live_blocks;     // handed out and not freed
    unsigned live_records;    // of those, blocks of record_bytes: trace records
    size_t live_zeroed_bytes; // bytes of live blocks from zeroing calls: the slot array
    unsigned foreign_frees;   // frees of non-null pointers that the stubs never handed out
    bool overflow;            // more live blocks than the ledger holds
};
ledger read();

} // namespace heap_stubs

#endif
