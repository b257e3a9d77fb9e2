#include "machinery.h"

#include <dlfcn.h>
#include <string.h>

#include "text.h"

namespace orvane_symbols {
namespace {

enum class kind { other, gcc_unwinder, gcc_cxx, throw_hook };

// _Unwind_Resume_or_Rethrow raises through _Unwind_RaiseException (a rethrow shows both);
// _Unwind_ForcedUnwind raises for a forced unwind such as a thread's cancellation.
const char* const gcc_unwinder_names[] = {"_Unwind_RaiseException", "_Unwind_Resume_or_Rethrow",
                                          "_Unwind_ForcedUnwind"};
// The runtime's own throws on behalf of a language construct count as well: the code that used
// the construct is the thrower.
const char* const gcc_cxx_names[] = {"__cxa_throw",
                                     "__cxa_rethrow",
                                     "_ZSt17rethrow_exceptionNSt15__exception_ptr13exception_ptrE",
                                     "__cxa_bad_cast",
                                     "__cxa_bad_typeid",
                                     "__cxa_throw_bad_array_new_length"};
// The throw library interposes the runtime's entry points; its hook calls on to the runtime's.
const char* const hook_names[] = {"__cxa_throw", "__cxa_rethrow",
                                  "_ZSt17rethrow_exceptionNSt15__exception_ptr13exception_ptrE"};

template <size_t N>
bool listed(const char* name, const char* const (&names)[N])
{
    for (const char* n : names)
        if (strcmp(name, n) == 0)
            return true;
    return false;
}

// std::__throw_logic_error(const char*) and the rest: _ZSt, the length of the name, "__throw_".
bool std_throw_helper(const char* name)
{
    if (strncmp(name, "_ZSt", 4) != 0)
        return false;
    const char* p = name + 4;
    if (*p < '1' || *p > '9')
        return false;
    while (*p >= '0' && *p <= '9')
        ++p;
    return strncmp(p, "__throw_", 8) == 0;
}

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
    if (strcmp(file, "liborvane_throwtrace.so") == 0 || strcmp(file, "liborvane_throwtraced.so") == 0)
        return kind::throw_hook;
    return kind::other;
}

} // namespace

bool throw_machinery(session&, const void* return_address)
{
    // The dynamic symbol table, through the loader: the runtimes export every name above, and
    // Debian ships them without debug information. The byte before the return address is the
    // call's, which stays inside the function also after a call that never returns.
    const char* lookup = static_cast<const char*>(return_address) - 1;
    Dl_info info;
    if (!return_address || !dladdr(lookup, &info) || !info.dli_fname || !info.dli_sname)
        return false;
    switch (kind_of(base_name(info.dli_fname))) {
    case kind::gcc_cxx:
        return listed(info.dli_sname, gcc_cxx_names) || std_throw_helper(info.dli_sname);
    case kind::gcc_unwinder:
        return listed(info.dli_sname, gcc_unwinder_names);
    case kind::throw_hook:
        return listed(info.dli_sname, hook_names);
    case kind::other:
        break;
    }
    return false;
}

} // namespace orvane_symbols
