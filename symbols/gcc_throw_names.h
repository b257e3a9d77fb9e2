// The throw functions of the GCC C++ ABI's unwinder, by exported name: libgcc's entry points
// that raise. The same names on Windows (MinGW-w64's DLL) and on Linux. (Of libstdc++, every
// leading frame counts: see machinery.h.)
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

} // namespace orvane_symbols

#endif
