// C++ throws of the MSVC ABI. _CxxThrowException raises them with this code and 3 parameters
// (4 where the image base of the throw information travels along, as on x64): the magic
// number, the thrown object and the throw information. A plain rethrow raises a null object.
// The C++ runtime (vcruntime140, ucrtbase) keeps, per thread, the record of the exception
// that a catch block handles, and hands it out through __current_exception.
#include "throw_record.h"

extern "C" __declspec(dllimport) void** __cdecl __current_exception();

namespace orvane {
namespace stacktrace {
namespace impl {

namespace {
constexpr DWORD cxx_exception_code = 0xE06D7363;  // 'msc' | 0xE0000000
constexpr ULONG_PTR cxx_exception_magic = 0x19930520;
} // namespace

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

bool handled_object(uint64_t& object) noexcept
{
    // Not put through is_cxx_throw: whatever the record being handled is, its second
    // parameter is what a slot would have been keyed by.
    const EXCEPTION_RECORD* handled = static_cast<const EXCEPTION_RECORD*>(*__current_exception());
    if (!handled)
        return false;
    object = handled->ExceptionInformation[1];
    return true;
}

} // namespace impl
} // namespace stacktrace
} // namespace orvane
