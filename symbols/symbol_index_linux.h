// A module's symbol table sorted by address, built once, for names in logarithmic time: libdwfl's
// own lookup (dwfl_module_addrinfo) reads the whole table at every call.
#ifndef ORVANE_SYMBOLS_SYMBOL_INDEX_LINUX_H
#define ORVANE_SYMBOLS_SYMBOL_INDEX_LINUX_H

#include <stdint.h>

#include <elfutils/libdwfl.h>

namespace orvane_symbols {

class symbol_index;

// From the table libdwfl gives for the module (the full one when present, else the dynamic
// one); null when it has none or memory ran out.
symbol_index* build_symbol_index(Dwfl_Module* module);
void destroy_symbol_index(symbol_index* index);

// The symbol dwfl_module_addrinfo names for `address`, chosen by its rules: the closest symbol
// with a size that covers the address, global ones before local ones; else the closest one
// without a size, unless a sized one ends between it and the address. Its name as the text
// shows it (readable_name, kept with the index after the first time) and its address; false
// when no symbol names the address.
bool find_symbol(symbol_index& index, uintptr_t address, const char*& name, uintptr_t& start);

} // namespace orvane_symbols

#endif
