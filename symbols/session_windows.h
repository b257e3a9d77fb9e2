// The library's one DbgHelp session: a process handle of its own, set up on first use and ended
// when FreeLibrary unloads the DLL, and the lock that every DbgHelp call of the library holds
// (DbgHelp is not thread-safe).
#ifndef ORVANE_SYMBOLS_SESSION_WINDOWS_H
#define ORVANE_SYMBOLS_SESSION_WINDOWS_H

#include <windows.h>

#include <dbghelp.h>

namespace orvane_symbols {

namespace dwarf {
struct module;
}

// DbgHelp's inline-frame functions (DbgHelp 6.2, Windows 8 on): looked up by name, so that the
// library still loads with the DbgHelp of Windows 7, which lacks them.
struct inline_frame_functions {
    DWORD(WINAPI* include_inline_trace)(HANDLE, DWORD64);
    BOOL(WINAPI* query_inline_trace)(HANDLE, DWORD64, DWORD, DWORD64, DWORD64, LPDWORD, LPDWORD);
    BOOL(WINAPI* from_inline_context)(HANDLE, DWORD64, ULONG, PDWORD64, PSYMBOL_INFOW);
    BOOL(WINAPI* line_from_inline_context)(HANDLE, DWORD64, ULONG, DWORD64, PDWORD, PIMAGEHLP_LINEW64);
};

// What a session found out about a module it holds, once per module per session.
struct module_facts {
    HMODULE module;
    DWORD size;       // of the image: [module, module + size) lies in it; 0 when not read
    bool checked;     // DbgHelp was asked about it (known says what it answered)
    bool known;       // DbgHelp has read this module, as it is loaded now
    bool dwarf_checked; // dwarf_reader() was asked (dwarf says what it answered)
    dwarf::module* dwarf;
    char name[128];   // file name without its folder, UTF-8
};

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
    // Whether this session holds the lock: the library's own readers are used only then.
    bool locked() const { return locked_; }

    // DbgHelp's inline-frame functions, or null when this session has no DbgHelp or DbgHelp
    // lacks them.
    const inline_frame_functions* inline_frames() const;

    // The module that holds `address`, kept loaded until the session ends, or null when the
    // address lies in no module. Kept loaded, because another thread's FreeLibrary must not
    // unmap it while the session reads its headers and DbgHelp reads its debug information.
    // The session gives the references back after it released the lock: a module whose last
    // reference that is runs its detach code with no lock of the library held.
    HMODULE hold_module(const void* address);

    // The module that holds `address`, held as hold_module holds it, with its name. Null when
    // the address lies in no module. Valid until the next call.
    module_facts* module_at(const void* address);

    // True when DbgHelp knows the module, as it is loaded now: registered when one of its
    // addresses first comes up, and read afresh when DbgHelp still holds one that was unloaded
    // and replaced there. Asks DbgHelp once per module per session.
    bool knows(module_facts& module);

private:
    module_facts* learn(HMODULE module, module_facts& into);

    bool locked_;
    HANDLE process_;
    size_t held_count_;
    HMODULE held_[max_modules];
    // The modules a trace touches last, checked once each: most frames of a trace lie in a few
    // modules, so a frame usually needs no loader call and no DbgHelp bookkeeping.
    static const size_t recent_count = 8;
    size_t recent_used_;
    size_t recent_next_;
    module_facts recent_[recent_count];
};

} // namespace orvane_symbols

#endif
