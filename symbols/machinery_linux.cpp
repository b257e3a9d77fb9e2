#include "machinery.h"

#include <dlfcn.h>
#include <string.h>

#include "gcc_throw_names.h"
#include "text.h"

namespace orvane_symbols {
namespace {

enum class kind { other, gcc_unwinder, gcc_cxx, throw_hook };

// The throw library interposes the runtime's entry points; its hook calls on to the runtime's.
const char* const hook_names[] = {"__cxa_throw", "__cxa_rethrow",
                                  "_ZSt17rethrow_exceptionNSt15__exception_ptr13exception_ptrE"};

bool starts_with(const char* s, const char* prefix)
{
    return strncmp(s, prefix, strlen(prefix)) == 0;
}

// By file name, versions included: libstdc++.so.6, libgcc_s.so.1, the throw library in either
// build type.
kind kind_of(const char* file)
{
    if (starts_with(file, "libstdc++.so"))
        return kind::gcc_cxx;
    if (starts_with(file, "libgcc_s.so"))
        return kind::gcc_unwinder;
    if (starts_with(file, "liborvane_throwtrace.so") || starts_with(file, "liborvane_throwtraced.so"))
        return kind::throw_hook;
    return kind::other;
}

} // namespace

bool throw_machinery(session&, const void* return_address)
{
    // Through the loader: no debug information needed, and Debian ships the runtimes without
    // it. The byte before the return address is the call's, which stays inside the function
    // also after a call that never returns.
    const char* lookup = static_cast<const char*>(return_address) - 1;
    Dl_info info;
    if (!return_address || !dladdr(lookup, &info) || !info.dli_fname)
        return false;
    switch (kind_of(base_name(info.dli_fname))) {
    case kind::gcc_cxx:
        // Any of libstdc++'s own code: its throws on its callers' behalf (std::string::substr
        // on to std::__throw_out_of_range_fmt), and the split-off parts of its functions that
        // hold their throws (std::__throw_out_of_range_fmt's ".cold" part, which no dynamic
        // symbol covers).
        return true;
    case kind::gcc_unwinder:
        return info.dli_sname && gcc_unwinder_throw(info.dli_sname);
    case kind::throw_hook:
        return info.dli_sname && listed(info.dli_sname, hook_names);
    case kind::other:
        break;
    }
    return false;
}

} // namespace orvane_symbols
