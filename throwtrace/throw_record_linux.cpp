// What the library asks of libstdc++ on Linux, after the Itanium C++ ABI. libstdc++ lays out:
//   primary exception:   [__cxa_exception header ... _Unwind_Exception][thrown object]
//   dependent exception (std::rethrow_exception):
//                        [primary object pointer ... _Unwind_Exception]
// and keeps, per thread, the exceptions being handled in __cxa_get_globals()->caughtExceptions,
// innermost first, each named by its header, and the number of exceptions thrown and not yet
// caught. The key of an exception is its thrown object, as the hook sees it in __cxa_throw.
#include <cxxabi.h>
#include <stddef.h>
#include <unwind.h>

#include "thread_exceptions.h"

namespace orvane {
namespace stacktrace {
namespace impl {
namespace {

constexpr uint64_t dependent_class = 0x474e5543432b2b01;  // "GNUCC++\x01"

// The part of __cxa_exception (and of the dependent exception, which mirrors its layout) that
// precedes the _Unwind_Exception: ten pointer-sized fields and two ints.
constexpr size_t header_before_unwind = 80;

struct eh_globals {
    void* caught_exceptions;  // the header of the innermost exception being handled
    unsigned int uncaught_exceptions;
};

const eh_globals& thread_globals() noexcept
{
    return *reinterpret_cast<const eh_globals*>(abi::__cxa_get_globals());
}

unsigned objects_being_handled(const eh_globals& globals, uint64_t* objects) noexcept
{
    if (!globals.caught_exceptions)
        return 0;
    const char* header = static_cast<const char*>(globals.caught_exceptions);
    const _Unwind_Exception* unwind = reinterpret_cast<const _Unwind_Exception*>(header + header_before_unwind);
    // A foreign exception (another language's) caught by catch (...) has no C++ object: its
    // class is neither of libstdc++'s, and its address never matches a thrown object.
    if (unwind->exception_class == dependent_class)
        objects[0] = reinterpret_cast<uint64_t>(*reinterpret_cast<void* const*>(header));
    else
        objects[0] = reinterpret_cast<uint64_t>(unwind + 1);
    return 1;
}

} // namespace

unsigned handled_objects(uint64_t (&objects)[max_cxx_runtimes]) noexcept
{
    return objects_being_handled(thread_globals(), objects);
}

void read_thread_exceptions(thread_exceptions& exceptions) noexcept
{
    const eh_globals& globals = thread_globals();
    exceptions.handled_count = objects_being_handled(globals, exceptions.handled);
    // Asked at the entry of __cxa_throw, before the throw counts itself.
    exceptions.other_in_flight = globals.uncaught_exceptions >= 1;
}

// libstdc++ is one shared object, bound at load.
void adopt_loaded_cxx_runtimes() noexcept {}

} // namespace impl
} // namespace stacktrace
} // namespace orvane
