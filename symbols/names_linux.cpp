/*
 * Strips the version suffix from a symbol name, then demangles what is left when it starts with
 * _Z.
 */
#include "names_linux.h"

#include <stdlib.h>
#include <string.h>

#include <cxxabi.h>

namespace orvane_symbols {

char* readable_name(const char* name)
{
    // No mangled name holds an '@'.
    const char* at = strchr(name, '@');
    char* unversioned = at ? static_cast<char*>(malloc(size_t(at - name) + 1)) : nullptr;
    if (at && !unversioned)
        return nullptr;
    if (unversioned) {
        memcpy(unversioned, name, size_t(at - name));
        unversioned[at - name] = '\0';
    }
    const char* plain = unversioned ? unversioned : name;
    // A plain name returns null here, so the caller shows its own string; a name that had a
    // version returns the cut copy.
    if (strncmp(plain, "_Z", 2) != 0)
        return unversioned;
    int status = -1;
    char* readable = abi::__cxa_demangle(plain, nullptr, nullptr, &status);
    if (status != 0 || !readable) {
        free(readable);
        return unversioned;
    }
    free(unversioned);
    return readable;
}

} // namespace orvane_symbols
