// The five set-ups a throw is timed under, and the handlers of the benchmark's own that two of
// them install. The library is loaded and unloaded at run time (LoadLibrary, FreeLibrary):
// the benchmark does not import it, so "not loaded" is a process without its handler.
#ifndef ORVANE_BENCH_VARIANTS_H
#define ORVANE_BENCH_VARIANTS_H

#include <windows.h>

#include "throwers.h"

namespace bench {

enum variant {
    not_loaded,     // no vectored handler at all
    returning_ref,  // a handler that returns at once: the floor for any vectored handler
    switch_off,     // the library, capture switched off on this thread
    switch_on,      // the library, capturing
    walking_ref,    // a handler that only walks the stack as the library does: the capture floor
    variant_count
};

const char* variant_key(variant v);    // for the CSV
const char* variant_title(variant v);  // for the table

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

// A handler at the tail of the chain that resumes after every raise_code exception, so that
// RaiseException returns: the GCC ABI has no __try to handle it with.
void* add_continue_handler();
void remove_continue_handler(void* handle);
unsigned continued_raises();

} // namespace bench

#endif
