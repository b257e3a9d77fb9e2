// What the library asks of libstdc++ on Linux (its layout: libstdcxx_layout.h). The key of an
// exception is its thrown object, as the hook sees it in __cxa_throw; at that point the count of
// exceptions not yet caught does not include it.
#include <cxxabi.h>
#include <stddef.h>
#include <unwind.h>

#include "libstdcxx_layout.h"
#include "thread_exceptions.h"

namespace orvane {
namespace stacktrace {
namespace impl {
namespace {

using namespace libstdcxx;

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
