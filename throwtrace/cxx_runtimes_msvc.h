// The MSVC C++ runtimes that can hold the exception a thread handles: vcruntime140.dll (/MD),
// bound at load, and vcruntime140d.dll (/MDd), which keeps a per-thread state of its own and may
// be loaded before or after the library.
#ifndef ORVANE_THROWTRACE_CXX_RUNTIMES_MSVC_H
#define ORVANE_THROWTRACE_CXX_RUNTIMES_MSVC_H

namespace orvane {
namespace stacktrace {
namespace impl {

struct cxx_runtime {
    void**(__cdecl* current_exception)();  // the thread's pointer to the record being handled
    int*(__cdecl* processing_throw)();     // exceptions of the thread in flight (unwinding)
};

// The release runtime: the library imports it, so it is always there.
const cxx_runtime& release_cxx_runtime() noexcept;

// The debug runtime once adopted, else null. Read inside exception dispatch: a plain load.
const cxx_runtime* debug_cxx_runtime() noexcept;

} // namespace impl
} // namespace stacktrace
} // namespace orvane

#endif
