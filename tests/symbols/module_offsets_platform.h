// What module_offsets_test needs of its platform (module_offsets_windows.cpp,
// module_offsets_linux.cpp): modules as the loader sees them, and a thread stuck inside the
// library by a fault on a guarded page.
#ifndef ORVANE_TESTS_SYMBOLS_MODULE_OFFSETS_PLATFORM_H
#define ORVANE_TESTS_SYMBOLS_MODULE_OFFSETS_PLATFORM_H

#include <stddef.h>
#include <stdint.h>

#ifdef _WIN32
#define OFFSETS_IDENTITY_KIND "pe "
#else
#define OFFSETS_IDENTITY_KIND "elf"
#endif

// The file name and the base of the module that holds a return address (its call).
const char* module_name_of(const void* frame);
uintptr_t module_base_of(const void* frame);

// A return address in a library loaded at run time.
const void* address_in_other_module();

// Room for `count` frames that ends where an inaccessible page begins: a frame buffer read past
// them faults; null when it could not be set up.
const void** guarded_frames(size_t count);

// Starts a thread that runs body(); when body reads the guarded page, the fault handler calls
// on_fault() on that thread and then holds it there until release_stuck_thread(). True once the
// thread is held so (false when that did not happen within 30 s).
bool start_stuck_thread(void (*body)(), void (*on_fault)());
// Lets the held thread go on (the page made readable) and waits for it to end.
void release_stuck_thread();

// Runs body() on a thread of its own; false when it did not return within `seconds`.
bool run_with_time_limit(void (*body)(), unsigned seconds);

#endif
