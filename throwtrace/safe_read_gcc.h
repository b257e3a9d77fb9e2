// Reading memory that an exception record points to, where the record may come from anyone:
// RaiseException takes any code and any parameters. A read that faults does not take the
// process down; it reports failure. A read that succeeds costs a plain load, no system call.
#ifndef ORVANE_THROWTRACE_SAFE_READ_GCC_H
#define ORVANE_THROWTRACE_SAFE_READ_GCC_H

#include <stdint.h>
#include <windows.h>

namespace orvane {
namespace stacktrace {
namespace impl {

// Reads the 8 bytes at `address` (8-byte aligned: one page) into `value`; false when they
// cannot be read. Runs inside exception dispatch.
bool safe_read_u64(uintptr_t address, uint64_t& value) noexcept;

// The read's one instruction that may fault.
const void* safe_read_fault_instruction() noexcept;

// True, with the context moved to the read's failure exit, when the fault was raised by the read
// in safe_read_u64. Called by the throw handler, which sees the fault first: it runs at the
// head of the vectored chain, on the same thread, nested in the dispatch that made the read.
bool resume_after_safe_read_fault(EXCEPTION_POINTERS& pointers) noexcept;

} // namespace impl
} // namespace stacktrace
} // namespace orvane

#endif
