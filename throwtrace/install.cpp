// Registration of the throw handler for exactly the time the library is attached.
//
// The process's chain holds an entry of orvane_throwtrace_entry (entry.h), never the handler
// itself: a thread that the dispatcher sent into the chain before the removal may still arrive
// after it, and the entry, which stays mapped, only forwards to the handler until the detach has
// cleared it and seen every thread come out.
#include "install.h"

#include "entry.h"
#include "throw_handler.h"
#include "throw_record.h"

namespace orvane {
namespace stacktrace {
namespace impl {

namespace {

// Written while the library attaches, read while it detaches; the loader lock orders both.
PVECTORED_EXCEPTION_HANDLER throw_handler_entry;
PVOID throw_handler_handle;

} // namespace

void install_throw_handler() noexcept
{
    // No entry, no handler: unregistering the library's own code at detach could not be made
    // safe against a thread still inside it.
    // The entry passes on only what the handler acts on: C++ throws of this ABI and the faults
    // of its own reads of a record. Every other exception costs the library nothing.
    throw_handler_entry = orvane_throwtrace_entry_claim(vectored_throw_handler, cxx_throw_code(),
                                                        record_read_fault_instruction());
    if (throw_handler_entry)
        throw_handler_handle = AddVectoredExceptionHandler(1, throw_handler_entry);
}

void remove_throw_handler(bool process_exit) noexcept
{
    if (!throw_handler_entry)
        return;
    RemoveVectoredExceptionHandler(throw_handler_handle);
    // At process exit the other threads were stopped wherever they were, perhaps inside the
    // handler: nothing would drain, and the code is never unmapped then anyway.
    orvane_throwtrace_entry_release(throw_handler_entry, !process_exit);
    throw_handler_entry = nullptr;
    throw_handler_handle = nullptr;
}

} // namespace impl
} // namespace stacktrace
} // namespace orvane
