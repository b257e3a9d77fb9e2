// The throw functions of the GCC C++ ABI's runtimes, by exported name: libgcc's unwinder entry
// points and libstdc++'s throws. The same names on Windows (MinGW-w64's DLLs) and on Linux.
#ifndef ORVANE_SYMBOLS_GCC_THROW_NAMES_H
#define ORVANE_SYMBOLS_GCC_THROW_NAMES_H

#include <stddef.h>
#include <string.h>

namespace orvane_symbols {

template <size_t N>
bool listed(const char* name, const char* const (&names)[N])
{
    for (const char* n : names)
        if (strcmp(name, n) == 0)
            return true;
    return false;
}

// _Unwind_Resume_or_Rethrow raises through _Unwind_RaiseException (a rethrow shows both);
// _Unwind_ForcedUnwind raises for a forced unwind such as a thread's cancellation.
inline bool gcc_unwinder_throw(const char* name)
{
    static const char* const names[] = {"_Unwind_RaiseException", "_Unwind_Resume_or_Rethrow",
                                        "_Unwind_ForcedUnwind"};
    return listed(name, names);
}

// libstdc++'s throws, rethrows, and its own throws on behalf of a language construct (a failed
// dynamic_cast to a reference, typeid of a null pointer, a new[] of a bad length): the code that
// used the construct is the thrower. Also std::__throw_logic_error(const char*),
// std::__throw_out_of_range_fmt(const char*, ...) and the rest: _ZSt, the length of the name,
// "__throw_".
inline bool gcc_cxx_throw(const char* name)
{
    static const char* const names[] = {"__cxa_throw",
                                        "__cxa_rethrow",
                                        "_ZSt17rethrow_exceptionNSt15__exception_ptr13exception_ptrE",
                                        "__cxa_bad_cast",
                                        "__cxa_bad_typeid",
                                        "__cxa_throw_bad_array_new_length"};
    if (listed(name, names))
        return true;
    if (strncmp(name, "_ZSt", 4) != 0)
        return false;
    const char* p = name + 4;
    if (*p < '1' || *p > '9')
        return false;
    while (*p >= '0' && *p <= '9')
        ++p;
    return strncmp(p, "__throw_", 8) == 0;
}

} // namespace orvane_symbols

#endif
