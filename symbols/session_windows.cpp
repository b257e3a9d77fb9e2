#include "session.h"

#include <string.h>

#include <dbghelp.h>

#include "dwarf_modules_windows.h"
#include "utf8_windows.h"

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
inline_frame_functions inline_functions;
bool have_inline_functions;

template <typename F>
bool find(HMODULE dbghelp, const char* name, F& function)
{
    function = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(dbghelp, name)));
    return function != nullptr;
}

void find_inline_functions()
{
    HMODULE dbghelp = GetModuleHandleA("dbghelp.dll");
    inline_frame_functions& f = inline_functions;
    have_inline_functions = dbghelp && find(dbghelp, "SymAddrIncludeInlineTrace", f.include_inline_trace) &&
                            find(dbghelp, "SymQueryInlineTrace", f.query_inline_trace) &&
                            find(dbghelp, "SymFromInlineContextW", f.from_inline_context) &&
                            find(dbghelp, "SymGetLineFromInlineContextW", f.line_from_inline_context);
}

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
    find_inline_functions();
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
    have_inline_functions = false;
    attempted = false;
    forget_dwarf_readers();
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

bool path_of(HMODULE module, WCHAR (&path)[MAX_PATH + 1])
{
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH + 1);
    return length > 0 && length <= MAX_PATH;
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

// The bases of the modules DbgHelp holds that start inside a range: a few at a time, since
// DbgHelp's list must not change while it walks it.
struct inside_range {
    DWORD64 low, high;
    size_t count;
    DWORD64 bases[16];
};

BOOL CALLBACK collect_inside(PCWSTR, DWORD64 base, PVOID context)
{
    inside_range& r = *static_cast<inside_range*>(context);
    if (base > r.low && base < r.high)
        r.bases[r.count++] = base;
    return r.count < sizeof r.bases / sizeof r.bases[0];
}

// Drops what DbgHelp holds of modules that left and that started inside the range of the one
// about to be loaded there: lookups in the new module would find them too.
bool drop_inside(HANDLE process, DWORD64 base, DWORD size)
{
    for (int round = 0; round < 8; ++round) {
        inside_range r = {base, base + size, 0, {}};
        if (!SymEnumerateModulesW64(process, collect_inside, &r))
            return false;
        for (size_t i = 0; i < r.count; ++i)
            if (!SymUnloadModule64(process, r.bases[i]))
                return false;
        if (r.count < sizeof r.bases / sizeof r.bases[0])
            return true;
    }
    return false;
}

// True when DbgHelp knows the module loaded at `module` now (from `path`). Loads it when DbgHelp
// holds nothing there (the session registers modules as their addresses first come up), or
// holds a module that was unloaded since and replaced there. Once per module per session: a
// module the session holds cannot leave, nor another come in its place, until it ends.
bool dbghelp_knows(HANDLE process, HMODULE module, const image& now, const WCHAR* path)
{
    const DWORD64 base = reinterpret_cast<DWORD64>(module);
    // Drop what DbgHelp holds here from modules that left, then load the present one once
    // (Wine's dbghelp.h declares SymRefreshModuleList for 32-bit builds only; loading the one
    // module asked about does the same for it, and costs nothing for the others). A few rounds
    // cover a stale module overlapping the new one from below as well as one at its base; those
    // that start above its base are dropped before it is loaded.
    bool loaded = false;
    for (int round = 0; round < 4; ++round) {
        const DWORD64 held = SymGetModuleBase64(process, base);
        if (held && (loaded ? held == base : holds_this_one(process, held, module, now, path)))
            return true;
        if (held) {
            if (!SymUnloadModule64(process, held))
                return false;
        } else if (loaded || !drop_inside(process, base, now.size)) {
            return false;
        } else {
            SymLoadModuleExW(process, nullptr, path, nullptr, base, now.size, nullptr, 0);
            loaded = true;
        }
    }
    return false;
}

} // namespace

session::session() : locked_(false), process_(nullptr), held_count_(0), recent_used_(0), recent_next_(0)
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

session::session(loader_only)
    : locked_(false), process_(nullptr), held_count_(0), recent_used_(0), recent_next_(0)
{
}

session::~session()
{
    if (locked_) {
        InterlockedExchange(&owner, 0);
        ReleaseSRWLockExclusive(&lock);
    }
    for (size_t i = 0; i < held_count_; ++i)
        FreeLibrary(held_[i]);
}

const inline_frame_functions* session::inline_frames() const
{
    return process_ && have_inline_functions ? &inline_functions : nullptr;
}

HMODULE session::hold_module(const void* address)
{
    const module_facts* recent = module_at(address);
    return recent ? recent->module : nullptr;
}

module_facts* session::module_at(const void* address)
{
    // A module held by this session stays mapped where it is: an address inside its image
    // lies in it, and the loader need not be asked.
    const DWORD64 at = reinterpret_cast<DWORD64>(address);
    for (size_t i = 0; i < recent_used_; ++i) {
        const DWORD64 base = reinterpret_cast<DWORD64>(recent_[i].module);
        if (at >= base && at - base < recent_[i].size)
            return &recent_[i];
    }

    const LPCWSTR from = static_cast<LPCWSTR>(address);
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, from, &module))
        return nullptr;
    bool held = false;
    for (size_t i = 0; i < held_count_ && !held; ++i)
        held = held_[i] == module;
    // Not held yet: take a reference, which the loader gives for the module at the address
    // now (the one just found may have left meanwhile).
    if (!held) {
        if (held_count_ == max_modules || !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, from, &module))
            return nullptr;
        held_[held_count_++] = module;
    }
    module_facts& into = recent_[recent_next_];
    recent_next_ = (recent_next_ + 1) % recent_count;
    if (recent_used_ < recent_count)
        ++recent_used_;
    module_facts* found = learn(module, into);
    // A slot that learnt nothing must not answer for any address.
    if (!found)
        into.size = 0;
    return found;
}

module_facts* session::learn(HMODULE module, module_facts& into)
{
    into.module = module;
    into.size = 0;
    into.checked = false;
    into.known = false;
    into.dwarf_checked = false;
    into.dwarf = nullptr;
    WCHAR path[MAX_PATH + 1];
    if (!path_of(module, path))
        return nullptr;
    const WCHAR* name = path;
    for (const WCHAR* p = path; *p; ++p)
        if (*p == '\\' || *p == '/')
            name = p + 1;
    utf8_copy(into.name, sizeof into.name, name);
    // Without DbgHelp (no session, or this thread's own call interrupted) the loader alone
    // answers: the headers are not read, and each address asks the loader again.
    if (process_)
        into.size = read_image(module).size;
    return &into;
}

bool session::knows(module_facts& module)
{
    if (!process_)
        return false;
    if (!module.checked) {
        module.checked = true;
        WCHAR path[MAX_PATH + 1];
        module.known = path_of(module.module, path) &&
                       dbghelp_knows(process_, module.module, read_image(module.module), path);
    }
    return module.known;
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
