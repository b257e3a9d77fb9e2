/*
 * Keeps a fixed table of live heap blocks and two independent ways to make an allocation fail, all
 * in globals shared by every thread. The functions in ledger_detail rely on the caller holding the
 * guard, while the ones tests call take it themselves. Nothing here allocates, so it can run
 * inside a stubbed heap call.
 */
#include "heap_ledger.h"

namespace heap_stubs {
namespace ledger_detail {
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
uint64_t armed_thread;

unsigned nth_armed;  // 0: none
unsigned nth_counted;
uint64_t nth_thread; // 0: none

} // namespace

void reset()
{
    block_count = 0;
    foreign_frees = 0;
    overflow = false;
    armed = false;
    nth_armed = 0;
    nth_thread = 0;
}

bool take_failure(call kind, size_t bytes)
{
    const uint64_t self = this_thread();
    // Counting comes first and includes calls that then fail: with n = 2 the first call makes it 1
    // and passes, the second makes it 2 and fails. With n = 0 the count, already at least 1, does
    // not match.
    if (nth_thread == self && ++nth_counted == nth_armed) {
        nth_armed = 0;
        return true;
    }
    if (!armed || armed_kind != kind || armed_thread != self)
        return false;
    if (kind == call::plain_alloc && armed_bytes != bytes)
        return false;
    armed = false;
    return true;
}

void add(void* address, size_t bytes, bool zeroed)
{
    // A block that does not fit is dropped, so its later free is counted as foreign.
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
            // The last entry fills the gap; order is not kept.
            blocks[i] = blocks[--block_count];
            return true;
        }
    }
    return false;
}

void count_foreign_free()
{
    ++foreign_frees;
}

} // namespace ledger_detail

using namespace ledger_detail;

void fail_next(call kind, size_t bytes)
{
    guard g;
    armed = true;
    armed_kind = kind;
    armed_bytes = bytes;
    armed_thread = this_thread();
}

void fail_nth_allocation(unsigned n)
{
    guard g;
    nth_armed = n;
    nth_counted = 0;
    nth_thread = this_thread();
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
        if (blocks[i].bytes == record_bytes)
            ++result.live_records;
        if (blocks[i].zeroed)
            result.live_zeroed_bytes += blocks[i].bytes;
    }
    return result;
}

} // namespace heap_stubs
