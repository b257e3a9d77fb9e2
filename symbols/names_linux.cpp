#include "names_linux.h"

#include <stdlib.h>
#include <string.h>

#include <cxxabi.h>

namespace orvane_symbols {

char* readable_name(const char* name)
{
    // No mangled name holds an '@'.
    const char* at = strchr(name, '@');
    char* unversioned = at ? strndup(name, size_t(at - name)) : nullptr;
    if (at && !unversioned)
        return nullptr;
    const char* plain = unversioned ? unversioned : name;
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
