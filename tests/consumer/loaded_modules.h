// Which DLL a consumer program really runs with, and from where: the package's choice of
// configuration and the DLLs copied beside the program are only proven by the loaded modules.
#ifndef CONSUMER_LOADED_MODULES_H
#define CONSUMER_LOADED_MODULES_H

// True when the module holding `address` is named `file` (case aside) and was loaded from the
// program's own folder; prints what it found either way.
bool module_beside_program(const void* address, const char* file);

// The same for a DLL found by its name among the loaded modules.
bool dll_beside_program(const char* file);

// True when the program's search path (PATH, which Wine's WINEPATH extends) names no MinGW-w64
// folder: the runtime DLLs must come from beside the program, not from a search path.
bool search_path_names_no_mingw_folder();

#endif
