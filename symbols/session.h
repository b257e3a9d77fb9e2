// The library's one DbgHelp session: a process handle of its own, set up on first use, and the
// lock that every DbgHelp call of the library holds (DbgHelp is not thread-safe).
#ifndef ORVANE_SYMBOLS_SESSION_H
#define ORVANE_SYMBOLS_SESSION_H

#include <windows.h>

namespace orvane_symbols {

// Holds the lock while it lives. process() is the handle to pass to DbgHelp, or null when
// DbgHelp could not be set up (then only module+offset answers are possible).
class session {
public:
    session();
    ~session();
    session(const session&) = delete;
    session& operator=(const session&) = delete;

    HANDLE process() const { return process_; }

    // True when DbgHelp knows the module `module` (at `path`) that holds `address`; loads it
    // once when it does not (a module loaded after the session was set up).
    bool knows(DWORD64 address, HMODULE module, const WCHAR* path) const;

private:
    HANDLE process_;
};

} // namespace orvane_symbols

#endif
