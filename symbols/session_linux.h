// The library's one libdwfl session: the process's modules as libdwfl knows them, set up on
// first use, and the lock that every libdwfl call of the library holds (a Dwfl is not
// thread-safe).
#ifndef ORVANE_SYMBOLS_SESSION_LINUX_H
#define ORVANE_SYMBOLS_SESSION_LINUX_H

#include <stddef.h>
#include <stdint.h>

#include <elfutils/libdwfl.h>

#include "modules_linux.h"

namespace orvane_symbols {

// Where the loader puts an address: the module's file, its base (the lowest address it maps)
// and its load bias (where the file's address 0 lies).
struct loaded_module {
    const char* path;
    uintptr_t base;
    uintptr_t bias;
    // What the library has read of it; null in a session that may not read (see session).
    module_record* record;
};

// Holds the lock while it lives. A session made on a thread that already holds the lock (a
// signal handler that runs while that thread is inside libdwfl) takes no lock and reads no
// debug information: waiting would never end, and libdwfl, interrupted midway, must not be
// entered again. Such a session answers from the loader alone.
class session {
public:
    // The most modules one session keeps loaded: a trace has at most this many frames.
    static const size_t max_modules = 512;

    session();
    // A session of the loader alone: no lock, no symbol reader (module+offset lines, the
    // throw-machinery check), so it never waits, also in a dying process.
    struct loader_only {};
    explicit session(loader_only);
    ~session();
    session(const session&) = delete;
    session& operator=(const session&) = delete;

    // True when libdwfl may be used through this session.
    bool usable() const { return dwfl_ != nullptr; }

    // The module that holds `address` per the loader, kept loaded until the session ends (so
    // that another thread's dlclose cannot unmap it while libdwfl reads it); false when the
    // address lies in no module.
    bool hold_module(const void* address, loaded_module& out);

    // libdwfl's module for `module`'s record: reported to libdwfl the first time one of its
    // addresses comes up, a library loaded after the first call as well. Null when the
    // session cannot use libdwfl or libdwfl cannot read the module.
    Dwfl_Module* dwfl_module(const loaded_module& module);

private:
    // From the loader alone, for a session that may not touch the library's state.
    bool hold_from_loader(const void* address, loaded_module& out);
    // From the records, checked against the loader's count of unloads; null when no module
    // maps the address.
    module_record* held_record(uintptr_t address);
    void hold(void* handle);

    bool locked_;
    Dwfl* dwfl_;
    char program_[4096];
    size_t held_count_;
    void* held_[max_modules];
    // The records this session has checked and holds: no other thread can unload them now,
    // and their later frames need no word with the loader. A trace touches a few modules;
    // those past this many are checked again at each frame.
    static const size_t max_checked = 64;
    size_t checked_count_;
    module_record* checked_[max_checked];
};

} // namespace orvane_symbols

#endif
