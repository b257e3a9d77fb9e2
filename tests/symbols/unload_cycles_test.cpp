// orvane_symbols loaded, used and unloaded again and again: each FreeLibrary ends the library's
// DbgHelp session, so the process keeps nothing of a cycle that DbgHelp itself gives back.
//
// Wine 8's dbghelp does not give everything back even to a user that ends its session: of each
// PDB it read it keeps the type stream's hash table (0x3ffff buckets, 2 MB), and some KB of
// every session besides. So the library's cycles are measured against the same cycles in which
// this program makes the same DbgHelp calls itself, on a session of its own that it ends: what
// grows beyond that is the library's. Before the library ended its session at unload, its
// cycles here kept 25 MB (DWARF) to 28 MB (PDB) each.
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <windows.h>
#include <dbghelp.h>

#include <orvane/stacktrace/frames.h>

#include "check.h"
#include "noinline.h"

namespace {

using format_fn = size_t (*)(const void*, char*, size_t);

// Private memory in use: every committed private page of the process (heaps, DbgHelp's
// tables, whatever anyone allocated), less the free space inside the heaps. How much free
// space a heap keeps depends on where earlier leftovers fell, not on what this cycle kept:
// counted, it made whichever series ran first look 3 MB bigger.
long long private_bytes()
{
    long long sum = 0;
    MEMORY_BASIC_INFORMATION info;
    for (const char* at = nullptr; VirtualQuery(at, &info, sizeof info) == sizeof info;
         at = static_cast<const char*>(info.BaseAddress) + info.RegionSize) {
        if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE)
            sum += static_cast<long long>(info.RegionSize);
    }
    // GetProcessHeaps fills nothing when there are more heaps than room; a DbgHelp session
    // left behind holds a dozen.
    static HANDLE heaps[4096];
    const DWORD n = GetProcessHeaps(4096, heaps);
    if (n > 4096)
        return LLONG_MAX / 2;
    for (DWORD i = 0; i < n; ++i) {
        if (!HeapLock(heaps[i]))
            continue;
        PROCESS_HEAP_ENTRY entry;
        entry.lpData = nullptr;
        while (HeapWalk(heaps[i], &entry))
            if (!(entry.wFlags & (PROCESS_HEAP_ENTRY_BUSY | PROCESS_HEAP_REGION | PROCESS_HEAP_UNCOMMITTED_RANGE)))
                sum -= static_cast<long long>(entry.cbData);
        HeapUnlock(heaps[i]);
    }
    return sum;
}

// The same DbgHelp work as the library's for one trace, on a session of this program's own,
// ended at the end. DbgHelp comes from the library's import: the program links it nowhere.
template <typename F>
F dbghelp(const char* name)
{
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("dbghelp.dll"), name)));
}

bool symbolise_without_the_library(const void* const* frames)
{
    auto set_options = dbghelp<decltype(&SymSetOptions)>("SymSetOptions");
    auto get_options = dbghelp<decltype(&SymGetOptions)>("SymGetOptions");
    auto initialize = dbghelp<decltype(&SymInitializeW)>("SymInitializeW");
    auto module_base = dbghelp<decltype(&SymGetModuleBase64)>("SymGetModuleBase64");
    auto module_info = dbghelp<decltype(&SymGetModuleInfoW64)>("SymGetModuleInfoW64");
    auto load_module = dbghelp<decltype(&SymLoadModuleExW)>("SymLoadModuleExW");
    auto from_address = dbghelp<decltype(&SymFromAddrW)>("SymFromAddrW");
    auto line_of = dbghelp<decltype(&SymGetLineFromAddrW64)>("SymGetLineFromAddrW64");
    auto cleanup = dbghelp<decltype(&SymCleanup)>("SymCleanup");
    if (!set_options || !get_options || !initialize || !module_base || !module_info ||
        !load_module || !from_address || !line_of || !cleanup)
        return false;
    HANDLE self = GetCurrentProcess();
    HANDLE own = nullptr;
    if (!DuplicateHandle(self, self, self, &own, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return false;
    set_options(get_options() | SYMOPT_UNDNAME | SYMOPT_LOAD_LINES | SYMOPT_DEFERRED_LOADS |
                SYMOPT_FAIL_CRITICAL_ERRORS | SYMOPT_NO_PROMPTS);
    unsigned named = 0;
    // As the library does: no module up front, each one registered when it first comes up.
    const bool initialized = initialize(own, nullptr, FALSE);
    for (size_t i = 0; initialized && frames[i]; ++i) {
        const DWORD64 call = reinterpret_cast<DWORD64>(frames[i]) - 1;
        HMODULE holder = nullptr;
        WCHAR path[MAX_PATH + 1];
        if (!module_base(own, call) &&
            GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                               reinterpret_cast<LPCWSTR>(call), &holder) &&
            GetModuleFileNameW(holder, path, MAX_PATH + 1) - 1 < MAX_PATH) {
            const char* base = reinterpret_cast<const char*>(holder);
            auto nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(
                base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
            load_module(own, nullptr, path, nullptr, reinterpret_cast<DWORD64>(holder),
                        nt->OptionalHeader.SizeOfImage, nullptr, 0);
        }
        IMAGEHLP_MODULEW64 module;
        memset(&module, 0, sizeof module);
        module.SizeOfStruct = sizeof module;
        module_info(own, module_base(own, call), &module);
        union {
            SYMBOL_INFOW info;
            char bytes[sizeof(SYMBOL_INFOW) + 1024 * sizeof(WCHAR)];
        } symbol;
        memset(&symbol, 0, sizeof symbol);
        symbol.info.SizeOfStruct = sizeof(SYMBOL_INFOW);
        symbol.info.MaxNameLen = 1024;
        DWORD64 displacement = 0;
        named += from_address(own, call, &displacement, &symbol.info) != FALSE;
        IMAGEHLP_LINEW64 line;
        memset(&line, 0, sizeof line);
        line.SizeOfStruct = sizeof line;
        DWORD column = 0;
        line_of(own, call, &column, &line);
    }
    cleanup(own);
    CloseHandle(own);
    return named > 0;
}

// A real trace: this program, the frames DLL, kernel32 and ntdll, so that each cycle reads the
// debug information of several modules.
TEST_FRAME bool symbolise_here(HMODULE library, bool by_library)
{
    const void* frames[64] = {nullptr};
    orvane::stacktrace::detail::this_thread_frames::collect(frames, 63, 0);
    if (!by_library)
        return symbolise_without_the_library(frames);
    auto format = reinterpret_cast<format_fn>(
        reinterpret_cast<void*>(GetProcAddress(library, "orvane_symbols_format")));
    static char text[16384];
    if (!format || !format(frames, text, sizeof text))
        return false;
    if (strstr(text, "symbolise_here  unload_cycles_test.cpp:"))
        return true;
    printf("  text without this function:\n%s", text);
    return false;
}

struct series {
    long long growth;  // private bytes after the last cycle - after the settling ones
    unsigned failed;   // cycles that did not name this program's frame or did not unload
    unsigned cycles;   // cycles run
};

// Load, symbolise, unload, `cycles` times, or until the growth passes `limit`: a library that
// kept its sessions would run the process out of memory long before the end. The library
// stays loaded through the cycles of the program's own DbgHelp work too, so that both series
// see the same modules.
series run(unsigned cycles, unsigned settled, bool by_library, long long limit)
{
    series s = {0, 0, 0};
    long long baseline = 0;
    while (s.cycles < cycles && s.growth <= limit) {
        HMODULE library = LoadLibraryA(ORVANE_SYMBOLS_DLL);
        if (library) {
            s.failed += !symbolise_here(library, by_library);
            FreeLibrary(library);
            s.failed += GetModuleHandleA(ORVANE_SYMBOLS_DLL) != nullptr;
        } else {
            ++s.failed;
        }
        if (++s.cycles == settled)
            baseline = private_bytes();
        if (s.cycles >= settled)
            s.growth = private_bytes() - baseline;
    }
    return s;
}

// Wine's heap checker holds freed blocks back, so sizes mean nothing under it; a few cycles
// there still check the unload for use of freed memory.
bool heap_checked()
{
    char value[256];
    DWORD n = GetEnvironmentVariableA("WINEDEBUG", value, sizeof value);
    return n > 0 && n < sizeof value && strstr(value, "heap");
}

} // namespace

TEST_CASE(load_format_unload_cycles_give_back_what_dbghelp_gives_back)
{
    const bool measure = !heap_checked();
    const unsigned cycles = measure ? 50 : 4;
    const unsigned settled = 3;  // the loader's and the heaps' caches fill in the first cycles
    const long long bound = 1024LL * 1024;
    const series own = run(cycles, settled, false, LLONG_MAX);
    const series library = run(cycles, settled, true, measure ? own.growth + bound : LLONG_MAX);
    CHECK_EQ_U64(0, own.failed);
    CHECK_EQ_U64(0, library.failed);
    printf("  figure: private bytes in use, growth from cycle %u on: library %+lld over %u cycles"
           " (%+lld a cycle); the same DbgHelp calls without it %+lld over %u (%+lld a cycle)\n",
           settled, library.growth, library.cycles - settled,
           library.growth / (library.cycles - settled), own.growth, own.cycles - settled,
           own.growth / (own.cycles - settled));
    CHECK_EQ_U64(cycles, library.cycles);
    if (measure)
        CHECK(library.growth - own.growth < bound);
}
