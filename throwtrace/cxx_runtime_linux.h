// The C++ runtimes whose exceptions the library reads and marks on Linux: libstdc++ (g++, and
// clang++ by default) and libc++abi (clang++ -stdlib=libc++). The layout that applies to an
// exception is that of the runtime named by its exception class; the process has one runtime
// whose globals the library reads, told at load. Without <cxxabi.h>: the hooks include this, and
// clang refuses its __cxa_throw beside the hook's.
#ifndef ORVANE_THROWTRACE_CXX_RUNTIME_LINUX_H
#define ORVANE_THROWTRACE_CXX_RUNTIME_LINUX_H

#include <atomic>

namespace orvane {
namespace stacktrace {
namespace impl {

enum class cxx_runtime : unsigned char {
    // Before the load check: a throw from a constructor that ran before the library's. The raise
    // hook takes libstdc++'s exceptions, the throw hook only goes on; nothing else is read or
    // written.
    unchecked,
    libstdcxx,
    libcxxabi,
    // Neither: the library writes nothing and records nothing.
    unknown,
};

// The runtime that throws through the __cxa_throw the hook goes on to, and whose
// __cxa_get_globals the library's calls bind to; set once, by the load check
// (throw_hook_linux.cpp). Read at every throw, also on threads that run while a dlopen loads the
// library: a relaxed load, a plain move.
extern std::atomic<cxx_runtime> process_runtime;
inline cxx_runtime runtime_in_use() noexcept
{
    return process_runtime.load(std::memory_order_relaxed);
}

// The two runtimes' layouts (runtime_layouts_linux.h), which the hooks name as template arguments
// of what they read (raise_linux.h).
struct libstdcxx_exceptions;
struct libcxxabi_exceptions;

} // namespace impl
} // namespace stacktrace
} // namespace orvane

#endif
