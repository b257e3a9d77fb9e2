// C++ throws of the MSVC ABI. _CxxThrowException raises them with this code and 3 parameters
// (4 where the image base of the throw information travels along, as on x64): the magic
// number, the thrown object and the throw information. A plain rethrow raises a null object.
// The C++ runtime (vcruntime140, and vcruntime140d for /MDd code) keeps, per thread, the record
// of the exception that a catch block handles (__current_exception) and the number of
// exceptions whose unwinding is under way (__processing_throw; 0 at the throw itself).
#include "throw_record.h"

#include "cxx_runtimes_msvc.h"

namespace orvane {
namespace stacktrace {
namespace impl {

namespace {

constexpr DWORD cxx_exception_code = 0xE06D7363;  // 'msc' | 0xE0000000
constexpr ULONG_PTR cxx_exception_magic = 0x19930520;

// Not put through is_cxx_throw: whatever the record being handled is, its second parameter is
// what a slot would have been keyed by.
void add_handled(const cxx_runtime& runtime, uint64_t* objects, unsigned& count) noexcept
{
    const EXCEPTION_RECORD* handled = static_cast<const EXCEPTION_RECORD*>(*runtime.current_exception());
    if (handled)
        objects[count++] = handled->ExceptionInformation[1];
}

} // namespace

DWORD cxx_throw_code() noexcept
{
    return cxx_exception_code;
}

const void* record_read_fault_instruction() noexcept
{
    return nullptr;
}

bool is_cxx_throw(const EXCEPTION_RECORD& record) noexcept
{
    return record.ExceptionCode == cxx_exception_code &&
           (record.NumberParameters == 3 || record.NumberParameters == 4) &&
           record.ExceptionInformation[0] == cxx_exception_magic;
}

uint64_t thrown_object(const EXCEPTION_RECORD& record) noexcept
{
    return record.ExceptionInformation[1];
}

// The runtime copies an object that goes into an exception_ptr: a raise carries no trace.
raise_info raise_of(const EXCEPTION_RECORD& record) noexcept
{
    return raise_info{thrown_object(record), nullptr, nullptr, false, nullptr};
}

unsigned handled_objects(uint64_t (&objects)[max_cxx_runtimes]) noexcept
{
    unsigned count = 0;
    add_handled(release_cxx_runtime(), objects, count);
    if (const cxx_runtime* debug = debug_cxx_runtime())
        add_handled(*debug, objects, count);
    return count;
}

void read_thread_exceptions(thread_exceptions& exceptions) noexcept
{
    exceptions.handled_mark = nullptr;
    exceptions.handled_count = handled_objects(exceptions.handled);
    const cxx_runtime* debug = debug_cxx_runtime();
    exceptions.other_in_flight = *release_cxx_runtime().processing_throw() > 0 ||
                                 (debug && *debug->processing_throw() > 0);
}

// Nothing of a record is read beyond the record itself.
bool resume_after_record_read_fault(EXCEPTION_POINTERS&) noexcept
{
    return false;
}

} // namespace impl
} // namespace stacktrace
} // namespace orvane
