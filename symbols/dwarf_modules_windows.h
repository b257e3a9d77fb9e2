// The DWARF readers of the GCC-ABI modules a process loaded: a module's file (as the loader
// names it) mapped read-only, found to be the image loaded, and its DWARF sections indexed,
// once per module, the first time a frame of it needs them. Used under the session's lock
// only; all given back when the session ends (the library's unload).
#ifndef ORVANE_SYMBOLS_DWARF_MODULES_WINDOWS_H
#define ORVANE_SYMBOLS_DWARF_MODULES_WINDOWS_H

#include "dwarf_units.h"
#include "session_windows.h"

namespace orvane_symbols {

// The reader of the module, or null: no DWARF, not the image loaded, a session without the
// lock (re-entered, or the loader's alone), or memory ran out. Asked once per module per call.
dwarf::module* dwarf_reader(session& s, module_facts& module);

// Unmaps every module's file and frees every index. The caller holds the lock.
void forget_dwarf_readers();

} // namespace orvane_symbols

#endif
