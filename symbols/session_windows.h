// The library's one DbgHelp session: a process handle of its own, set up on first use and ended
// when FreeLibrary unloads the DLL, and the lock that every DbgHelp call of the library holds
// (DbgHelp is not thread-safe).
#ifndef ORVANE_SYMBOLS_SESSION_WINDOWS_H
#define ORVANE_SYMBOLS_SESSION_WINDOWS_H

#include <windows.h>

namespace orvane_symbols {

// Holds the lock while it lives. process() is the handle to pass to DbgHelp, or null when
// DbgHelp could not be set up (then only module+offset answers are possible). A session made
// on a thread that already holds the lock (a handler that runs on that thread while a session
// of its own is inside DbgHelp: a fault, a debug event) takes no lock and has no process
// handle: waiting would never end, and DbgHelp, interrupted midway, must not be entered again.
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

    HANDLE process() const { return process_; }

    // The module that holds `address`, kept loaded until the session ends, or null when the
    // address lies in no module. Kept loaded, because another thread's FreeLibrary must not
    // unmap it while the session reads its headers and DbgHelp reads its debug information.
    // The session gives the references back after it released the lock: a module whose last
    // reference that is runs its detach code with no lock of the library held.
    HMODULE hold_module(const void* address);

    // True when DbgHelp knows the module loaded at `module` now (from `path`), which holds
    // `address`. Loads it when DbgHelp holds nothing there (the session registers modules as
    // their addresses first come up), or holds a module that was unloaded since and replaced
    // there.
    // `module` must be one that hold_module gave.
    bool knows(DWORD64 address, HMODULE module, const WCHAR* path) const;

private:
    bool locked_;
    HANDLE process_;
    size_t held_count_;
    HMODULE held_[max_modules];
};

} // namespace orvane_symbols

#endif
