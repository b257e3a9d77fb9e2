// What the library asks of libstdc++ on Linux (its layout: libstdcxx_layout.h). The key of an
// exception is its thrown object: a dependent exception (std::rethrow_exception) stands for its
// primary one. At the raise, the count of exceptions not yet caught includes the one raised; at
// the entry of __cxa_throw it does not yet.
//
// Every raise the hook sees marks the raised header with the record of the slot it answers to
// (record_throw.h); a query takes the slot found for the exception being handled only when the
// header names that slot's record. A raise that came past the hook left the word as libstdc++
// made it, zero, and a header at an address that an older exception had is a new allocation:
// its catch block gets null, not the older exception's trace.
#include <cxxabi.h>
#include <stddef.h>
#include <unwind.h>

#include "libstdcxx_layout.h"
#include "raise_linux.h"
#include "thread_exceptions.h"

namespace orvane {
namespace stacktrace {
namespace impl {
namespace {

using namespace libstdcxx;

char* header_of(const _Unwind_Exception* unwind) noexcept
{
    return reinterpret_cast<char*>(const_cast<_Unwind_Exception*>(unwind)) - header_before_unwind;
}

template <typename T>
T& field(char* header, size_t offset) noexcept
{
    return *reinterpret_cast<T*>(header + offset);
}

// The primary exception's header, from its thrown object.
char* primary_header(void* object) noexcept
{
    return header_of(static_cast<_Unwind_Exception*>(object) - 1);
}

void* object_of(const _Unwind_Exception* unwind, char* header) noexcept
{
    if (unwind->exception_class == dependent_class)
        return field<void*>(header, primary_in_dependent);
    return const_cast<_Unwind_Exception*>(unwind + 1);
}

// The word of a header that names the record of the slot its raise took (see above).
const void* mark_of(const _Unwind_Exception* unwind, char* header) noexcept
{
    if (unwind->exception_class == dependent_class)
        return field<const void*>(header, unused_in_dependent);
    return *reinterpret_cast<const void* const*>(header - carrier_before_header);
}

// The mark of the innermost exception being handled, or null.
const void* handled_mark(const eh_globals& globals) noexcept
{
    char* header = static_cast<char*>(globals.caught_exceptions);
    if (!header)
        return nullptr;
    const _Unwind_Exception* unwind = reinterpret_cast<const _Unwind_Exception*>(header + header_before_unwind);
    if (unwind->exception_class != primary_class && unwind->exception_class != dependent_class)
        return nullptr;
    return mark_of(unwind, header);
}

unsigned objects_being_handled(const eh_globals& globals, uint64_t* objects) noexcept
{
    if (!globals.caught_exceptions)
        return 0;
    char* header = static_cast<char*>(globals.caught_exceptions);
    // A foreign exception (another language's) caught by catch (...) has no C++ object: its
    // class is neither of libstdc++'s, and its address never matches a thrown object.
    objects[0] = reinterpret_cast<uint64_t>(object_of(reinterpret_cast<_Unwind_Exception*>(header + header_before_unwind), header));
    return 1;
}

} // namespace

raise_kind cxx_raise_kind(const _Unwind_Exception* exception, const std::type_info* probe) noexcept
{
    if (exception->exception_class == dependent_class)
        return raise_kind::cxx;
    if (exception->exception_class != primary_class)
        return raise_kind::other;
    return field<const std::type_info*>(header_of(exception), type_in_header) == probe ? raise_kind::probe
                                                                                      : raise_kind::cxx;
}

raise_info raise_of(_Unwind_Exception* exception) noexcept
{
    char* header = header_of(exception);
    void* object = object_of(exception, header);
    char* primary = primary_header(object);
    raise_info raise;
    raise.object = reinterpret_cast<uint64_t>(object);
    raise.carrier = reinterpret_cast<const void***>(primary - carrier_before_header);
    raise.destructor = &field<object_destructor>(primary, destructor_in_header);
    raise.first_raise = exception->exception_class == primary_class;
    // A primary exception's mark is the record it carries: nothing to write.
    raise.mark = raise.first_raise ? nullptr : &field<const void*>(header, unused_in_dependent);
    return raise;
}

raise_info throw_of(void* object, object_destructor& destructor) noexcept
{
    raise_info raise;
    raise.object = reinterpret_cast<uint64_t>(object);
    raise.carrier = reinterpret_cast<const void***>(primary_header(object) - carrier_before_header);
    raise.destructor = &destructor;
    raise.first_raise = true;
    raise.mark = nullptr;
    return raise;
}

unsigned handled_objects(uint64_t (&objects)[max_cxx_runtimes]) noexcept
{
    return objects_being_handled(thread_globals(), objects);
}

void read_thread_exceptions(thread_exceptions& exceptions) noexcept
{
    const eh_globals& globals = thread_globals();
    exceptions.handled_count = objects_being_handled(globals, exceptions.handled);
    exceptions.handled_mark = handled_mark(globals);
    // The raise is counted already.
    exceptions.other_in_flight = globals.uncaught_exceptions > 1;
}

void read_thread_exceptions_at_throw(thread_exceptions& exceptions) noexcept
{
    const eh_globals& globals = thread_globals();
    exceptions.handled_count = objects_being_handled(globals, exceptions.handled);
    exceptions.handled_mark = nullptr;  // a throw marks no header
    exceptions.other_in_flight = globals.uncaught_exceptions >= 1;
}

// One read of the C++ runtime's record for both the object and the mark: the query is a few
// nanoseconds, and each read is a call into libstdc++.
uint32_t find_answering_slot(const thread_traces& traces) noexcept
{
    const eh_globals& globals = thread_globals();
    uint64_t objects[max_cxx_runtimes];
    const uint32_t found = find_slot(traces, objects, objects_being_handled(globals, objects));
    if (found >= traces.count)
        return traces.count;
    const void* mark = handled_mark(globals);
    return mark && mark == slot_buffer(traces.slots[found]) ? found : traces.count;
}

bool slot_answers_for_object(const trace_slot& slot, const void* object) noexcept
{
    const void* carried = *reinterpret_cast<const void* const*>(primary_header(const_cast<void*>(object)) - carrier_before_header);
    return carried && carried == slot_buffer(slot);
}

// libstdc++ is one shared object, bound at load.
void adopt_loaded_cxx_runtimes() noexcept {}

} // namespace impl
} // namespace stacktrace
} // namespace orvane
