// The loaded objects the library has read, process-wide, under the session's lock: where the
// loader put each, and what has been read of it so far. A record stays right while the loader's
// count of unloads stays the same; the session drops them all when it moves.
#ifndef ORVANE_SYMBOLS_MODULES_LINUX_H
#define ORVANE_SYMBOLS_MODULES_LINUX_H

#include <stddef.h>
#include <stdint.h>

#include <elfutils/libdwfl.h>

namespace orvane_symbols {

class symbol_index;
class dwarf_index;

struct module_record {
    // What the loader counts as the object's, as dladdr answers: from its base to the end of
    // its last segment when the loader mapped it in one piece (every shared object; the program
    // when its segments follow each other page by page), else its loadable segments alone.
    static const size_t max_segments = 16;
    struct range {
        uintptr_t start, end;
    } segments[max_segments];
    size_t segment_count;
    bool contiguous;
    uintptr_t end;
    uintptr_t base; // the lowest address it maps: module offsets count from here
    uintptr_t bias; // where the file's address 0 lies
    char* path;     // as the loader opened it; the program's own file for the program
    bool program;   // never unloaded

    // Each read on first need; `tried` keeps a failure from being tried again at every frame.
    Dwfl_Module* dwfl;
    bool dwfl_tried;
    symbol_index* symbols;
    bool symbols_tried;
    dwarf_index* dwarf;
    bool dwarf_tried;

    bool contains(uintptr_t address) const;
};

// What the loader's list says of the object that maps an address.
struct loader_view {
    module_record* record; // made for it, not yet in the table; null when no object maps it
    unsigned long long unloads;
};

// The record whose segments hold `address`, or null.
module_record* find_module(uintptr_t address);

// Reads the loader's list: the object that maps `address` (a new record, which the caller
// adds or frees) and the loader's count of unloads. False when memory ran out.
bool scan_loader(uintptr_t address, loader_view& out);

// The loader's count of unloads alone (the first entry of its list carries it).
unsigned long long loader_unloads();

// Takes `record` into the table; false (the record freed) when memory ran out.
bool add_module(module_record* record);

// Frees a record that is not in the table, with what was read of it.
void free_module(module_record* record);

// Frees every record of the table.
void clear_modules();

} // namespace orvane_symbols

#endif
