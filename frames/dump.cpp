// The dump entry points take a destination and a frame array and write nothing: printing a
// trace is the caller's business. They stay exported for callers that link them.
#include <orvane/stacktrace/frames.h>

namespace orvane {
namespace stacktrace {
namespace detail {

size_t dump(const char*, const void* const*, size_t) noexcept { return 0; }
size_t dump(void*, const void* const*, size_t) noexcept { return 0; }

} // namespace detail
} // namespace stacktrace
} // namespace orvane
