// The module that holds a return address, as an offline reader needs it: its file name, the
// offset into it, and what tells this build of it from any other. Read from the loader and the
// loaded image alone (module_identity_windows.cpp, module_identity_linux.cpp): no symbol reader,
// no lock, no heap, so a dying process can write it.
#ifndef ORVANE_SYMBOLS_MODULE_IDENTITY_H
#define ORVANE_SYMBOLS_MODULE_IDENTITY_H

#include <stdint.h>

namespace orvane_symbols {

struct module_identity {
    char module[128];    // file name, without its folder
    uint64_t offset;     // the return address - the module's base
    char identity[280];  // "pe 5f3c1a2b 4d000" (time stamp, SizeOfImage), "elf <build id>" or "elf"
};

// False when the address lies in no module.
bool identify_module(const void* return_address, module_identity& out);

} // namespace orvane_symbols

#endif
