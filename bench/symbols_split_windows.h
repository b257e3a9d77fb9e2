// Where a warm orvane_symbols_format spends its time: stubs between orvane_symbols.dll and the
// functions it calls (its import table, and the DbgHelp functions it looks up by name) add up
// the time spent inside DbgHelp's lookups, inside DbgHelp's module bookkeeping and inside the
// loader; what is left of a format's time is the library's own share.
#ifndef ORVANE_BENCH_SYMBOLS_SPLIT_WINDOWS_H
#define ORVANE_BENCH_SYMBOLS_SPLIT_WINDOWS_H

#include <windows.h>

namespace bench {

// The time spent in each group of calls since the last take_split(), in microseconds, with the
// timer's own cost taken off, and how many calls each group made.
struct symbols_split {
    double lookup_us;   // SymFromAddrW, SymGetLineFromAddrW64 and the inline-frame functions
    double modules_us;  // SymGetModuleBase64, SymGetModuleInfoW64, SymLoadModuleExW, SymUnloadModule64
    double loader_us;   // GetModuleHandleExW, GetModuleFileNameW, FreeLibrary
    unsigned lookup_calls;
    unsigned modules_calls;
    unsigned loader_calls;
};

// Puts the stubs into `symbols_dll`; before its first call, so that the DbgHelp functions it
// looks up by name are caught too. The stubs only count while timing is on. False when no
// DbgHelp import was found to patch.
bool install_symbols_split(HMODULE symbols_dll);

void symbols_split_timing(bool on);

symbols_split take_symbols_split();

} // namespace bench

#endif
