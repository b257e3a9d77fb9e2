/*
 * Tells a rethrow from a new throw by searching the handled objects.
 */
#include "record_throw.h"

namespace orvane {
namespace stacktrace {
namespace impl {

bool is_rethrow(uint64_t object, const uint64_t* handled, unsigned handled_count) noexcept
{
    if (object == 0)
        return true;
    // With handled_count 0, a nonzero object counts as new.
    for (unsigned k = 0; k < handled_count; ++k)
        if (handled[k] == object)
            return true;
    return false;
}

} // namespace impl
} // namespace stacktrace
} // namespace orvane
