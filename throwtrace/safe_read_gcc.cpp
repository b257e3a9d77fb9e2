// The fault-tolerant read: a leaf routine whose one load may fault. The fault is raised on this
// thread while its dispatch of the record is still inside the throw handler; the handler, at the
// head of the vectored chain, sees the nested fault first, recognises the faulting instruction
// and resumes at the routine's failure exit. Probing the address beforehand (VirtualQuery,
// IsBadReadPtr) would cost a system call at every real throw, or rob another thread's stack of
// its guard page.
#include "safe_read_gcc.h"

extern "C" {
bool orvane_safe_read_u64(uintptr_t address, uint64_t* value);
extern const char orvane_safe_read_u64_load[];
extern const char orvane_safe_read_u64_failed[];
}

// A leaf with no stack frame of its own: an unwinder that passes it (another handler's stack
// walk during the nested fault) finds the return address on top of the stack.
asm(R"(
    .text
    .p2align 4
    .def orvane_safe_read_u64; .scl 2; .type 32; .endef
orvane_safe_read_u64:
orvane_safe_read_u64_load:
    movq (%rcx), %rax
    movq %rax, (%rdx)
    movl $1, %eax
    ret
orvane_safe_read_u64_failed:
    xorl %eax, %eax
    ret
)");

namespace orvane {
namespace stacktrace {
namespace impl {

bool safe_read_u64(uintptr_t address, uint64_t& value) noexcept
{
    return orvane_safe_read_u64(address, &value);
}

const void* safe_read_fault_instruction() noexcept
{
    return orvane_safe_read_u64_load;
}

bool resume_after_safe_read_fault(EXCEPTION_POINTERS& pointers) noexcept
{
    const EXCEPTION_RECORD& fault = *pointers.ExceptionRecord;
    CONTEXT& context = *pointers.ContextRecord;
    if (fault.ExceptionCode != EXCEPTION_ACCESS_VIOLATION &&
        fault.ExceptionCode != STATUS_GUARD_PAGE_VIOLATION)
        return false;
    if (context.Rip != reinterpret_cast<DWORD64>(orvane_safe_read_u64_load))
        return false;
    // Touching a guard page took its guard away: it may be another thread's stack, which
    // needs it back to grow.
    if (fault.ExceptionCode == STATUS_GUARD_PAGE_VIOLATION && fault.NumberParameters >= 2) {
        void* page = reinterpret_cast<void*>(fault.ExceptionInformation[1]);
        MEMORY_BASIC_INFORMATION region;
        DWORD previous;
        if (VirtualQuery(page, &region, sizeof region))
            VirtualProtect(page, 1, region.Protect | PAGE_GUARD, &previous);
    }
    context.Rip = reinterpret_cast<DWORD64>(orvane_safe_read_u64_failed);
    return true;
}

} // namespace impl
} // namespace stacktrace
} // namespace orvane
