// A module's import address table: the benchmark counts the library's heap calls by pointing
// entries of it at counting stubs, without changing the library.
#ifndef ORVANE_BENCH_IAT_H
#define ORVANE_BENCH_IAT_H

#include <windows.h>

namespace bench {

// The entry through which `module` calls `function`, imported by name from `dll` (compared
// without case), or null.
void** import_entry(HMODULE module, const char* dll, const char* function);

// Writes an entry, lifting the page protection for the write; false when that fails.
bool write_import_entry(void** entry, void* value);

} // namespace bench

#endif
