// Where libdwfl finds a module's separate debug information: on this machine only.
#ifndef ORVANE_SYMBOLS_DEBUGINFO_LINUX_H
#define ORVANE_SYMBOLS_DEBUGINFO_LINUX_H

#include <elfutils/libdwfl.h>

namespace orvane_symbols {

// A Dwfl_Callbacks find_debuginfo: by build-id under /usr/lib/debug/.build-id, then the
// .gnu_debuglink name beside the module, in its .debug folder and under /usr/lib/debug (CRC
// checked). libdwfl's standard lookup would, for every module that has none (the runtimes
// Debian ships), load libdebuginfod and the thirty libraries of its HTTP client into the process
// (about 40 ms of a first trace, and servers asked over the network when DEBUGINFOD_URLS is set).
int find_debuginfo(Dwfl_Module* module, void** userdata, const char* name, Dwarf_Addr base,
                   const char* file_name, const char* debuglink, GElf_Word debuglink_crc,
                   char** debuginfo_file_name);

} // namespace orvane_symbols

#endif
