#include "session.h"

#include <dbghelp.h>

namespace orvane_symbols {
namespace {

// Static initialisation only (SRWLOCK_INIT is all zeroes): usable from the first call, even
// one made by another DLL's initialiser, and nothing to tear down.
SRWLOCK lock = SRWLOCK_INIT;
bool attempted;
HANDLE process_handle;

// DbgHelp keys its per-process state by handle value. A duplicate of the current process's
// handle is a value nobody else uses, so the program's own SymInitialize(GetCurrentProcess())
// and SymCleanup neither fail because of ours nor tear ours down.
//
// Never cleaned up: SymCleanup at static destruction or DLL detach could run while another
// thread still symbolises, and the process's end releases everything anyway.
HANDLE set_up()
{
    HANDLE self = GetCurrentProcess();
    HANDLE own = nullptr;
    if (!DuplicateHandle(self, self, self, &own, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return nullptr;
    // The options are process-wide in DbgHelp: only add what this library needs, never take
    // away what another user set. Lines need SYMOPT_LOAD_LINES; deferred loads read the debug
    // information of a module when one of its addresses is first asked about, not of every
    // module at start-up.
    SymSetOptions(SymGetOptions() | SYMOPT_UNDNAME | SYMOPT_LOAD_LINES | SYMOPT_DEFERRED_LOADS |
                  SYMOPT_FAIL_CRITICAL_ERRORS | SYMOPT_NO_PROMPTS);
    if (!SymInitializeW(own, nullptr, TRUE)) {
        CloseHandle(own);
        return nullptr;
    }
    return own;
}

} // namespace

session::session()
{
    AcquireSRWLockExclusive(&lock);
    if (!attempted) {
        attempted = true;
        process_handle = set_up();
    }
    process_ = process_handle;
}

session::~session()
{
    ReleaseSRWLockExclusive(&lock);
}

bool session::knows(DWORD64 address, HMODULE module, const WCHAR* path) const
{
    if (!process_)
        return false;
    if (SymGetModuleBase64(process_, address))
        return true;
    // Wine's dbghelp.h declares SymRefreshModuleList for 32-bit builds only; loading the one
    // module asked about does the same for it, and costs nothing for the others.
    SymLoadModuleExW(process_, nullptr, path, nullptr, reinterpret_cast<DWORD64>(module), 0,
                     nullptr, 0);
    return SymGetModuleBase64(process_, address) != 0;
}

} // namespace orvane_symbols
