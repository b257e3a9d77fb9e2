// Function names as the text shows them.
#ifndef ORVANE_SYMBOLS_NAMES_LINUX_H
#define ORVANE_SYMBOLS_NAMES_LINUX_H

namespace orvane_symbols {

// `name` (a symbol table's or DWARF's linkage name) demangled, and without the version of a
// versioned definition ("__libc_start_main@@GLIBC_2.34": the version is not the function's
// name); a new string from malloc, or null when the name shows as it is or memory ran out.
char* readable_name(const char* name);

} // namespace orvane_symbols

#endif
