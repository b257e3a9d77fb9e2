// What the library asks of the C++ runtime on Linux, libstdc++ or libc++abi (cxx_runtime_linux.h),
// each read in its own layout (runtime_layouts_linux.h). The key of an exception is its thrown
// object: a dependent exception (std::rethrow_exception) stands for its primary one. At the
// raise, the count of exceptions not yet caught includes the one raised; at the entry of
// __cxa_throw it does not yet.
//
// Every raise the hook sees marks the raised header with the record of the slot it answers to
// (record_throw.h); a query takes the slot found for the exception being handled only when the
// header names that slot's record. A raise that came past the hook left the word as the runtime
// made it, zero, and a header at an address that an older exception had is a new allocation:
// its catch block gets null, not the older exception's trace.
#include <stddef.h>
#include <unwind.h>

#include "cxx_runtime_linux.h"
#include "raise_linux.h"
#include "runtime_layouts_linux.h"
#include "thread_exceptions.h"

namespace orvane {
namespace stacktrace {
namespace impl {

std::atomic<cxx_runtime> process_runtime{cxx_runtime::unchecked};

namespace {

char* header_of(const _Unwind_Exception* unwind) noexcept
{
    return reinterpret_cast<char*>(const_cast<_Unwind_Exception*>(unwind)) - header_before_unwind;
}

const _Unwind_Exception* unwind_of(const char* header) noexcept
{
    return reinterpret_cast<const _Unwind_Exception*>(header + header_before_unwind);
}

template <typename T>
T& field(char* header, ptrdiff_t offset) noexcept
{
    return *reinterpret_cast<T*>(header + offset);
}

// The primary exception's header, from its thrown object.
char* primary_header(const void* object) noexcept
{
    return header_of(static_cast<const _Unwind_Exception*>(object) - 1);
}

template <typename Runtime>
void* object_of(const _Unwind_Exception* unwind, char* header) noexcept
{
    if (unwind->exception_class == Runtime::dependent_class)
        return field<void*>(header, Runtime::primary_in_dependent);
    return const_cast<_Unwind_Exception*>(unwind + 1);
}

// The header of the innermost exception being handled, or null.
template <typename Runtime>
char* handled_header(const eh_globals& globals) noexcept
{
    char* caught = static_cast<char*>(globals.caught_exceptions);
    return caught ? caught + Runtime::header_after_caught : nullptr;
}

// The mark of the innermost exception being handled (see above), or null.
template <typename Runtime>
const void* handled_mark(const eh_globals& globals) noexcept
{
    char* header = handled_header<Runtime>(globals);
    if (!header)
        return nullptr;
    const uint64_t exception_class = unwind_of(header)->exception_class;
    if (exception_class == Runtime::dependent_class)
        return field<const void*>(header, Runtime::mark_in_dependent);
    if (exception_class == Runtime::primary_class)
        return field<const void*>(header, Runtime::carrier_in_header);
    return nullptr;
}

template <typename Runtime>
unsigned objects_being_handled(const eh_globals& globals, uint64_t* objects) noexcept
{
    char* header = handled_header<Runtime>(globals);
    if (!header)
        return 0;
    // A foreign exception (another language's) caught by catch (...) has no C++ object: its
    // class is neither of the runtime's, and its address never matches a thrown object.
    objects[0] = reinterpret_cast<uint64_t>(object_of<Runtime>(unwind_of(header), header));
    return 1;
}

template <typename Runtime>
uint32_t answering_slot(const thread_traces& traces) noexcept
{
    // One read of the runtime's record for both the object and the mark: the query is a few
    // nanoseconds, and each read is a call into the runtime.
    const eh_globals& globals = runtime_globals<Runtime>();
    uint64_t objects[max_cxx_runtimes] = {};  // GCC cannot see that a count of 0 reads none
    const uint32_t found = find_slot(traces, objects, objects_being_handled<Runtime>(globals, objects));
    if (found >= traces.count)
        return traces.count;
    const void* mark = handled_mark<Runtime>(globals);
    return mark && mark == slot_buffer(traces.slots[found]) ? found : traces.count;
}

bool reads_libcxxabi() noexcept
{
    return runtime_in_use() == cxx_runtime::libcxxabi;
}

bool reads_nothing() noexcept
{
    return runtime_in_use() == cxx_runtime::unknown;
}

} // namespace

raise_kind cxx_raise_kind(const _Unwind_Exception* exception, const std::type_info* probe) noexcept
{
    const uint64_t exception_class = exception->exception_class;
    raise_kind kind;
    if (exception_class == libstdcxx::primary_class || exception_class == libstdcxx::dependent_class)
        kind = raise_kind::libstdcxx;
    else if (exception_class == libcxxabi::primary_class || exception_class == libcxxabi::dependent_class)
        kind = raise_kind::libcxxabi;
    else
        return raise_kind::other;
    if ((exception_class == libstdcxx::primary_class || exception_class == libcxxabi::primary_class) &&
        field<const std::type_info*>(header_of(exception), type_in_header) == probe)
        return raise_kind::probe;
    // Only the process's runtime: its globals are the ones the library reads.
    const cxx_runtime runtime = runtime_in_use();
    if (kind == raise_kind::libstdcxx)
        return runtime == cxx_runtime::libstdcxx || runtime == cxx_runtime::unchecked ? kind
                                                                                        : raise_kind::other;
    return runtime == cxx_runtime::libcxxabi ? kind : raise_kind::other;
}

cxx_runtime runtime_of_probe(const _Unwind_Exception* probe) noexcept
{
    const char* caught = static_cast<const char*>(thread_globals().caught_exceptions);
    const char* header = header_of(probe);
    if (probe->exception_class == libstdcxx_exceptions::primary_class &&
        caught + libstdcxx_exceptions::header_after_caught == header)
        return cxx_runtime::libstdcxx;
    if (probe->exception_class == libcxxabi_exceptions::primary_class &&
        caught + libcxxabi_exceptions::header_after_caught == header)
        return cxx_runtime::libcxxabi;
    return cxx_runtime::unknown;
}

template <typename Runtime>
raise_info raise_of(_Unwind_Exception* exception) noexcept
{
    char* header = header_of(exception);
    void* object = object_of<Runtime>(exception, header);
    char* primary = primary_header(object);
    raise_info raise;
    raise.object = reinterpret_cast<uint64_t>(object);
    raise.carrier = &field<const void**>(primary, Runtime::carrier_in_header);
    raise.destructor = &field<object_destructor>(primary, destructor_in_header);
    raise.first_raise = exception->exception_class == Runtime::primary_class;
    // A primary exception's mark is the record it carries: nothing to write.
    raise.mark = raise.first_raise ? nullptr : &field<const void*>(header, Runtime::mark_in_dependent);
    return raise;
}

template <typename Runtime>
raise_info throw_of(void* object, object_destructor& destructor) noexcept
{
    raise_info raise;
    raise.object = reinterpret_cast<uint64_t>(object);
    raise.carrier = &field<const void**>(primary_header(object), Runtime::carrier_in_header);
    raise.destructor = &destructor;
    raise.first_raise = true;
    raise.mark = nullptr;
    return raise;
}

template <typename Runtime>
void read_exceptions_at_raise(thread_exceptions& exceptions) noexcept
{
    const eh_globals& globals = runtime_globals<Runtime>();
    exceptions.handled_count = objects_being_handled<Runtime>(globals, exceptions.handled);
    exceptions.handled_mark = handled_mark<Runtime>(globals);
    // The raise is counted already.
    exceptions.other_in_flight = globals.uncaught_exceptions > 1;
}

template <typename Runtime>
void read_exceptions_at_throw(thread_exceptions& exceptions) noexcept
{
    const eh_globals& globals = runtime_globals<Runtime>();
    exceptions.handled_count = objects_being_handled<Runtime>(globals, exceptions.handled);
    exceptions.handled_mark = nullptr;  // a throw marks no header
    exceptions.other_in_flight = globals.uncaught_exceptions >= 1;
}

#define ORVANE_RUNTIME_READS(Runtime)                                                        \
    template raise_info raise_of<Runtime>(_Unwind_Exception*) noexcept;                      \
    template raise_info throw_of<Runtime>(void*, object_destructor&) noexcept;               \
    template void read_exceptions_at_raise<Runtime>(thread_exceptions&) noexcept;            \
    template void read_exceptions_at_throw<Runtime>(thread_exceptions&) noexcept;
ORVANE_RUNTIME_READS(libstdcxx_exceptions)
ORVANE_RUNTIME_READS(libcxxabi_exceptions)
#undef ORVANE_RUNTIME_READS

unsigned handled_objects(uint64_t (&objects)[max_cxx_runtimes]) noexcept
{
    if (reads_libcxxabi())
        return objects_being_handled<libcxxabi_exceptions>(runtime_globals<libcxxabi_exceptions>(), objects);
    if (reads_nothing())
        return 0;
    return objects_being_handled<libstdcxx_exceptions>(runtime_globals<libstdcxx_exceptions>(), objects);
}

uint32_t find_answering_slot(const thread_traces& traces) noexcept
{
    if (reads_libcxxabi())
        return answering_slot<libcxxabi_exceptions>(traces);
    if (reads_nothing())
        return traces.count;
    return answering_slot<libstdcxx_exceptions>(traces);
}

bool slot_answers_for_object(const trace_slot& slot, const void* object) noexcept
{
    // The object's own runtime, named by the class in the unwinder's header before it.
    char* header = primary_header(object);
    const uint64_t exception_class = unwind_of(header)->exception_class;
    const void* carried;
    if (exception_class == libstdcxx_exceptions::primary_class)
        carried = field<const void*>(header, libstdcxx_exceptions::carrier_in_header);
    else if (exception_class == libcxxabi_exceptions::primary_class)
        carried = field<const void*>(header, libcxxabi_exceptions::carrier_in_header);
    else
        return false;
    return carried && carried == slot_buffer(slot);
}

// The runtime is one shared object, bound at load.
void adopt_loaded_cxx_runtimes() noexcept {}

} // namespace impl
} // namespace stacktrace
} // namespace orvane
