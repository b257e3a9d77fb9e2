#include "session.h"

#include <string.h>

#include <dbghelp.h>

namespace orvane_symbols {
namespace {

// Static initialisation only (SRWLOCK_INIT is all zeroes): usable from the first call, even
// one made by another DLL's initialiser.
SRWLOCK lock = SRWLOCK_INIT;
// The id of the thread that holds the lock, 0 while none does. Only the holder writes it: set
// after acquiring, cleared before releasing. So a thread that reads its own id here holds the
// lock itself, whatever other threads do meanwhile.
volatile LONG owner;
bool attempted;
HANDLE process_handle;

// DbgHelp keys its per-process state by handle value. A duplicate of the current process's
// handle is a value nobody else uses, so the program's own SymInitialize(GetCurrentProcess())
// and SymCleanup neither fail because of ours nor tear ours down, and ours ends alone.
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
    // No module is registered up front: knows() registers each one when an address in it first
    // comes up. Registering the whole process was most of a first trace's time (a program has
    // dozens of modules, a trace touches a few).
    if (!SymInitializeW(own, nullptr, FALSE)) {
        CloseHandle(own);
        return nullptr;
    }
    return own;
}

// Ends the session, so that the next use sets one up again. The caller holds the lock.
void end()
{
    if (process_handle) {
        SymCleanup(process_handle);
        CloseHandle(process_handle);
        process_handle = nullptr;
    }
    attempted = false;
}

// What the image loaded at a base says of itself. The module is held: its headers are mapped.
struct image {
    DWORD size;
    DWORD time_stamp;
};

image read_image(HMODULE module)
{
    const char* base = reinterpret_cast<const char*>(module);
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    return image{nt->OptionalHeader.SizeOfImage, nt->FileHeader.TimeDateStamp};
}

// Whether the module DbgHelp holds at `held` is the one loaded at `module` now. DbgHelp hears
// nothing of unloads, so it may hold one that left, replaced at the same base by another. Two
// builds of one source can agree in size and time stamp: the path tells them apart.
bool holds_this_one(HANDLE process, DWORD64 held, HMODULE module, const image& now, const WCHAR* path)
{
    IMAGEHLP_MODULEW64 info;
    memset(&info, 0, sizeof info);
    info.SizeOfStruct = sizeof info;
    // A DbgHelp that cannot describe its modules cannot be checked: trust it rather than load
    // the module anew at every lookup.
    if (!SymGetModuleInfoW64(process, held, &info))
        return true;
    return info.BaseOfImage == reinterpret_cast<DWORD64>(module) && info.ImageSize == now.size &&
           info.TimeDateStamp == now.time_stamp &&
           (lstrcmpiW(info.ImageName, path) == 0 || lstrcmpiW(info.LoadedImageName, path) == 0);
}

} // namespace

session::session() : locked_(false), process_(nullptr), held_count_(0)
{
    const DWORD self = GetCurrentThreadId();
    if (DWORD(InterlockedCompareExchange(&owner, 0, 0)) == self)
        return;
    AcquireSRWLockExclusive(&lock);
    InterlockedExchange(&owner, LONG(self));
    locked_ = true;
    if (!attempted) {
        attempted = true;
        process_handle = set_up();
    }
    process_ = process_handle;
}

session::session(loader_only) : locked_(false), process_(nullptr), held_count_(0) {}

session::~session()
{
    if (locked_) {
        InterlockedExchange(&owner, 0);
        ReleaseSRWLockExclusive(&lock);
    }
    for (size_t i = 0; i < held_count_; ++i)
        FreeLibrary(held_[i]);
}

HMODULE session::hold_module(const void* address)
{
    const LPCWSTR at = static_cast<LPCWSTR>(address);
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, at, &module))
        return nullptr;
    // Already held: it cannot have left, nor anything else come in its place.
    for (size_t i = 0; i < held_count_; ++i)
        if (held_[i] == module)
            return module;
    if (held_count_ == max_modules ||
        !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, at, &module))
        return nullptr;
    held_[held_count_++] = module;
    return module;
}

bool session::knows(DWORD64 address, HMODULE module, const WCHAR* path) const
{
    if (!process_)
        return false;
    const image now = read_image(module);
    const DWORD64 base = reinterpret_cast<DWORD64>(module);
    // Drop what DbgHelp holds here from modules that left, then load the present one once
    // (Wine's dbghelp.h declares SymRefreshModuleList for 32-bit builds only; loading the one
    // module asked about does the same for it, and costs nothing for the others). A few rounds
    // cover a stale module overlapping the new one from below as well as one at its base.
    bool loaded = false;
    for (int round = 0; round < 4; ++round) {
        const DWORD64 held = SymGetModuleBase64(process_, address);
        if (held && (loaded ? held == base : holds_this_one(process_, held, module, now, path)))
            return true;
        if (held) {
            if (!SymUnloadModule64(process_, held))
                return false;
        } else if (loaded) {
            return false;
        } else {
            SymLoadModuleExW(process_, nullptr, path, nullptr, base, now.size, nullptr, 0);
            loaded = true;
        }
    }
    return false;
}

} // namespace orvane_symbols

// FreeLibrary (reserved null) ends the session: only SymCleanup gives DbgHelp's tables for the
// handle back, tens of MB once traces were read, and they would stay behind with every load
// and unload of this DLL. At process exit (reserved not null) nothing needs giving back, and
// DbgHelp or what it uses may already be gone: do nothing. The loader lock is held here, so
// never wait: no thread can be inside the library once its last reference went, and a lock
// still held (a thread ended inside it) leaves the session as it is.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_DETACH && !reserved && TryAcquireSRWLockExclusive(&orvane_symbols::lock)) {
        orvane_symbols::end();
        ReleaseSRWLockExclusive(&orvane_symbols::lock);
    }
    return TRUE;
}
