// The set-ups on Windows, and the handlers of the benchmark's own that two of them install. The
// library is loaded and unloaded at run time (LoadLibrary, FreeLibrary): the benchmark does not
// import it, so "not loaded" is a process without its handler.
#ifndef ORVANE_BENCH_VARIANTS_WINDOWS_H
#define ORVANE_BENCH_VARIANTS_WINDOWS_H

#include <windows.h>

#include "throwers.h"
#include "variants.h"

namespace bench {

struct library {
    HMODULE module;
    query_function query;
    bool* (*capture_switch)();
};

// Puts the process in the set-up of `v`: loads the library from `path` for the library's
// variants, installs a reference handler at the head of the chain for the others. False, after
// a message, when that cannot be done or the process is not as the variant needs.
bool enter(variant v, const char* path, library& lib);
// Undoes enter; false, after a message, when the library stays mapped after FreeLibrary.
bool leave(variant v, library& lib);

// The code of the non-C++ exception: a customer code (bit 29), no C++ runtime's.
constexpr DWORD raise_code = 0xE0B0E001;

// `count` RaiseException calls with raise_code, in microseconds per call. Needs the continue
// handler installed.
double time_raises(unsigned count);

// A handler at the tail of the chain that resumes after every raise_code exception, so that
// RaiseException returns: the GCC ABI has no __try to handle it with.
void* add_continue_handler();
void remove_continue_handler(void* handle);
unsigned continued_raises();

} // namespace bench

#endif
