/*
 * Finds the path of a loaded library, by an address inside it through dladdr or by file name
 * through dl_iterate_phdr, and hands it to one shared check of name and folder. A null path stands
 * for a library that was not found. Function starts come from the unwinder.
 */
#include "loaded_modules.h"

#include <dlfcn.h>
#include <link.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unwind.h>

namespace {

bool from_package(const char* path, const char* file)
{
    if (!path || !*path) {
        printf("%s: not loaded\n", file);
        return false;
    }
    char real[PATH_MAX], package[PATH_MAX];
    // Both sides are resolved, so that symbolic links in either path do not make the same folder
    // look different.
    if (!realpath(path, real) || !realpath(CONSUMER_PACKAGE_LIBDIR, package)) {
        printf("%s: %s cannot be followed\n", file, path);
        return false;
    }
    char* slash = strrchr(real, '/');
    *slash = '\0';
    // The name comes from the path as loaded: realpath may have followed a link libx.so.1 to
    // libx.so.1.2, which would not match.
    const char* loaded_file = strrchr(path, '/') ? strrchr(path, '/') + 1 : path;
    const bool ok = strcmp(loaded_file, file) == 0 && strcmp(real, package) == 0;
    printf("%s: %s/%s%s\n", file, real, loaded_file, ok ? "" : " (expected from the package's library folder)");
    return ok;
}

struct search {
    const char* file;
    const char* path;
};

int find_by_name(dl_phdr_info* info, size_t, void* data)
{
    search* wanted = static_cast<search*>(data);
    const char* slash = strrchr(info->dlpi_name, '/');
    // The main program is listed with an empty name, which has no slash and is passed over.
    if (slash && strcmp(slash + 1, wanted->file) == 0) {
        wanted->path = info->dlpi_name;
        // A nonzero result ends dl_iterate_phdr, so the first match is kept.
        return 1;
    }
    return 0;
}

} // namespace

bool module_from_package(const void* address, const char* file)
{
    Dl_info info;
    const bool found = dladdr(address, &info) != 0;
    return from_package(found ? info.dli_fname : nullptr, file);
}

bool library_from_package(const char* file)
{
    search wanted = {file, nullptr};
    dl_iterate_phdr(find_by_name, &wanted);
    return from_package(wanted.path, file);
}

const void* function_of(const void* address)
{
    return _Unwind_FindEnclosingFunction(const_cast<void*>(address));
}
