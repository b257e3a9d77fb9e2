// Which library a consumer program really runs with, and from where: the package's choice of
// configuration, and where the program finds the package's libraries, are only proven by the
// loaded modules. On Windows the package's DLLs are copied beside the program; on Linux the
// program finds them in the package's library folder (CONSUMER_PACKAGE_LIBDIR).
#ifndef CONSUMER_LOADED_MODULES_H
#define CONSUMER_LOADED_MODULES_H

// True when the module holding `address` is named `file` (case aside on Windows) and was loaded
// from where the package's libraries belong; prints what it found either way.
bool module_from_package(const void* address, const char* file);

// The same for a library found by its file name among the loaded modules.
bool library_from_package(const char* file);

#ifdef _WIN32
// True when the program's search path (PATH, which Wine's WINEPATH extends) names no MinGW-w64
// folder: the runtime DLLs must come from beside the program, not from a search path.
bool search_path_names_no_mingw_folder();
#endif

// The first byte of the function that holds a code address, from the unwind data; null when
// none covers it.
const void* function_of(const void* address);

// The first byte of a function's code: &function may name a jump stub (jmp rel32) rather than
// the code itself.
inline const void* start_of(void (*function)())
{
    const unsigned char* code = reinterpret_cast<const unsigned char*>(function);
    if (code[0] == 0xE9)
        code += 5 + *reinterpret_cast<const int*>(code + 1);
    return code;
}

#endif
