// The five set-ups a throw is timed under. On Windows the benchmark puts its own process in
// each in turn (variants_windows.h); on Linux, where a throw hook is the process's from its
// start, each set-up is a process of its own (setups_linux.h).
#ifndef ORVANE_BENCH_VARIANTS_H
#define ORVANE_BENCH_VARIANTS_H

namespace bench {

// The references are the benchmark's own: on Windows vectored handlers, on Linux __cxa_throw
// hooks that go on to the C++ runtime's.
enum variant {
    not_loaded,     // no handler or hook at all
    returning_ref,  // one that returns (forwards) at once: the floor for any handler or hook
    switch_off,     // the library, capture switched off on this thread
    switch_on,      // the library, capturing
    walking_ref,    // one that only walks the stack as the library does: the capture floor
    variant_count
};

const char* variant_key(variant v);    // for the CSV
const char* variant_title(variant v);  // for the table

} // namespace bench

#endif
