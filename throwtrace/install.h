// The handler's place at the head of the process's vectored handler chain.
#ifndef ORVANE_THROWTRACE_INSTALL_H
#define ORVANE_THROWTRACE_INSTALL_H

namespace orvane {
namespace stacktrace {
namespace impl {

// Both run while the library attaches or detaches, under the loader lock.
void install_throw_handler() noexcept;
// Unregisters the handler; unless the process is ending, returns only once no thread is inside
// it any more, so that the library's code can be unmapped.
void remove_throw_handler(bool process_exit) noexcept;

} // namespace impl
} // namespace stacktrace
} // namespace orvane

#endif
