// C++ throws of the GCC ABI on 64-bit Windows. libgcc's SEH unwinder raises a throw as code
// 'GCC ' with one parameter, the exception's _Unwind_Exception; a rethrow (throw;) raises the
// same _Unwind_Exception again, std::rethrow_exception a dependent one that names it.
// libstdc++'s layout is in libstdcxx_layout.h; its count of exceptions not yet caught counts the
// one being thrown from the moment it is raised.
//
// A record may come from anyone (RaiseException takes any code and parameters): it is read
// where a fault cannot take the process down, and the library writes into a header only where
// it is one that libstdc++ made, told by its cleanup function, libstdc++'s own.
#include "throw_record.h"

#include <cxxabi.h>
#include <typeinfo>
#include <unwind.h>

#include "libstdcxx_layout.h"
#include "safe_read_gcc.h"

namespace orvane {
namespace stacktrace {
namespace impl {

namespace {

constexpr DWORD gcc_throw_code = 0x20474343;  // 'GCC '; 'GCC!' (0x21474343) is an unwind
using namespace libstdcxx;

// libstdc++'s cleanup of a primary exception, learned at attach; null until then.
uint64_t primary_cleanup;

// The C++ runtime's own exceptions: read directly.
uint64_t object_of(const _Unwind_Exception* unwind) noexcept
{
    if (unwind->exception_class == dependent_class) {
        const char* header = reinterpret_cast<const char*>(unwind) - header_before_unwind;
        return reinterpret_cast<uint64_t>(*reinterpret_cast<void* const*>(header));
    }
    return reinterpret_cast<uint64_t>(unwind + 1);
}

} // namespace

DWORD cxx_throw_code() noexcept
{
    return gcc_throw_code;
}

const void* record_read_fault_instruction() noexcept
{
    return safe_read_fault_instruction();
}

bool is_cxx_throw(const EXCEPTION_RECORD& record) noexcept
{
    if (record.ExceptionCode != gcc_throw_code || record.NumberParameters != 1)
        return false;
    // Accept only what libgcc can have raised, a suitably aligned header of a C++ exception
    // (other languages' exceptions pass through the same code), read where it may not be.
    const ULONG_PTR unwind = record.ExceptionInformation[0];
    if (unwind == 0 || unwind % alignof(_Unwind_Exception) != 0)
        return false;
    uint64_t exception_class;
    if (!safe_read_u64(unwind + offsetof(_Unwind_Exception, exception_class), exception_class))
        return false;
    return exception_class == primary_class || exception_class == dependent_class;
}

uint64_t thrown_object(const EXCEPTION_RECORD& record) noexcept
{
    const ULONG_PTR unwind = record.ExceptionInformation[0];
    uint64_t exception_class;
    if (!safe_read_u64(unwind + offsetof(_Unwind_Exception, exception_class), exception_class))
        return 0;
    if (exception_class != dependent_class)
        return unwind + sizeof(_Unwind_Exception);
    // A dependent exception's header lies before it, perhaps on another page.
    uint64_t primary;
    return safe_read_u64(unwind - header_before_unwind, primary) ? primary : 0;
}

namespace {

// Each reach into libstdc++'s emulated thread-local storage is a call: one per question.
unsigned objects_being_handled(const eh_globals& globals, uint64_t* objects) noexcept
{
    if (!globals.caught_exceptions)
        return 0;
    const char* header = static_cast<const char*>(globals.caught_exceptions);
    objects[0] = object_of(reinterpret_cast<const _Unwind_Exception*>(header + header_before_unwind));
    return 1;
}

} // namespace

unsigned handled_objects(uint64_t (&objects)[max_cxx_runtimes]) noexcept
{
    return objects_being_handled(thread_globals(), objects);
}

void read_thread_exceptions(thread_exceptions& exceptions) noexcept
{
    exceptions.handled_mark = nullptr;
    const eh_globals& globals = thread_globals();
    exceptions.handled_count = objects_being_handled(globals, exceptions.handled);
    // The exception being thrown is counted already.
    exceptions.other_in_flight = globals.uncaught_exceptions > 1;
}

raise_info raise_of(const EXCEPTION_RECORD& record) noexcept
{
    raise_info raise = {thrown_object(record), nullptr, nullptr, false, nullptr};
    const ULONG_PTR unwind = record.ExceptionInformation[0];
    uint64_t exception_class;
    if (!raise.object || !primary_cleanup ||
        !safe_read_u64(unwind + offsetof(_Unwind_Exception, exception_class), exception_class))
        return raise;
    // The primary exception: the one raised, or the one a dependent exception names.
    const bool primary = exception_class == primary_class;
    const uintptr_t primary_unwind = primary ? unwind : uintptr_t(raise.object) - sizeof(_Unwind_Exception);
    uint64_t cleanup;
    if (!safe_read_u64(primary_unwind + offsetof(_Unwind_Exception, exception_cleanup), cleanup) ||
        cleanup != primary_cleanup)
        return raise;
    char* header = reinterpret_cast<char*>(primary_unwind) - header_before_unwind;
    raise.carrier = reinterpret_cast<const void***>(header - carrier_before_header);
    raise.destructor = reinterpret_cast<object_destructor*>(header + destructor_in_header);
    raise.first_raise = primary;
    return raise;
}

bool resume_after_record_read_fault(EXCEPTION_POINTERS& pointers) noexcept
{
    return resume_after_safe_read_fault(pointers);
}

// libstdc++ is one DLL, bound at load.
void adopt_loaded_cxx_runtimes() noexcept {}

// An exception made and freed, never thrown: its header names libstdc++'s cleanup.
void watch_cxx_runtimes() noexcept
{
    void* object = abi::__cxa_allocate_exception(1);
    abi::__cxa_init_primary_exception(object, const_cast<std::type_info*>(&typeid(char)), nullptr);
    primary_cleanup = reinterpret_cast<uint64_t>((static_cast<_Unwind_Exception*>(object) - 1)->exception_cleanup);
    abi::__cxa_free_exception(object);
}

void unwatch_cxx_runtimes(bool) noexcept {}

} // namespace impl
} // namespace stacktrace
} // namespace orvane
