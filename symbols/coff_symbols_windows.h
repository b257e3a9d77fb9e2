// Function names from an image file's COFF symbol table, for code that DbgHelp names nothing
// in. MinGW-w64's linker keeps the table in the file (not mapped by the loader); Wine's dbghelp
// reads it only for a module that has no DWARF at all, and MinGW-w64's own start-up code
// (__tmainCRTStartup, mainCRTStartup) carries DWARF 5, which Wine 8 skips: without this those
// frames at the bottom of every GCC-ABI trace were module+offset.
#ifndef ORVANE_SYMBOLS_COFF_SYMBOLS_WINDOWS_H
#define ORVANE_SYMBOLS_COFF_SYMBOLS_WINDOWS_H

#include <stddef.h>

#include <windows.h>

namespace orvane_symbols {

// The function symbol of `module`'s file that starts where the function holding `code`
// starts (by its unwind data; without unwind data, the nearest function symbol before it):
// its name, UTF-8, cut to `size` - 1 bytes (demangled in the GCC ABI's build), and its address. False when the file has no
// symbol table, is not the image loaded, or names no function there. `module` must be held.
// Reads the file in pieces of a few KB: bounded stack; the demangler's text is the only heap
// block, given back at once.
bool coff_function_at(HMODULE module, DWORD64 code, char* name, size_t size, DWORD64& start);

} // namespace orvane_symbols

#endif
