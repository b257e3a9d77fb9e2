#include "symbols_split_windows.h"

#include <stdint.h>
#include <string.h>

#include <dbghelp.h>
#ifdef _MSC_VER
#include <intrin.h>
#else
#include <x86intrin.h>
#endif

#include "clock.h"
#include "iat_patch.h"

namespace bench {
namespace {

enum group { lookup, modules, loader, groups };

bool timing_on;
// The stubs read the processor's time-stamp counter: a few nanoseconds, where the performance
// counter costs a call into the system, which would weigh on the calls it times.
double ticks_per_call; // what a timed call pays for the clock itself
double us_per_tick;

inline int64_t stamp()
{
    return int64_t(__rdtsc());
}

int64_t spent[groups];
unsigned calls[groups];

// The stub of one function: calls the original, and while timing is on adds up the ticks
// between two clock readings around it.
template <int Slot, group Group, typename F>
struct stub;

template <int Slot, group Group, typename R, typename... A>
struct stub<Slot, Group, R(WINAPI*)(A...)> {
    static R(WINAPI* original)(A...);
    static R WINAPI call(A... a)
    {
        if (!timing_on)
            return original(a...);
        const int64_t start = stamp();
        R result = original(a...);
        spent[Group] += stamp() - start;
        ++calls[Group];
        return result;
    }
};

template <int Slot, group Group, typename R, typename... A>
R(WINAPI* stub<Slot, Group, R(WINAPI*)(A...)>::original)(A...);

// The inline-frame functions, which MinGW-w64's dbghelp.h does not declare.
typedef DWORD(WINAPI* add_include_inline_trace)(HANDLE, DWORD64);
typedef BOOL(WINAPI* query_inline_trace)(HANDLE, DWORD64, DWORD, DWORD64, DWORD64, LPDWORD, LPDWORD);
typedef BOOL(WINAPI* from_inline_context)(HANDLE, DWORD64, ULONG, PDWORD64, PSYMBOL_INFOW);
typedef BOOL(WINAPI* line_from_inline_context)(HANDLE, DWORD64, ULONG, DWORD64, PDWORD, PIMAGEHLP_LINEW64);

struct target {
    const char* dll;  // imported from; null: looked up by name with GetProcAddress
    const char* name;
    void* replacement;
    void** original;
};

#define BENCH_STUB(slot, group, type, dll, name)                                                   \
    {dll, name, reinterpret_cast<void*>(&stub<slot, group, type>::call),                          \
     reinterpret_cast<void**>(&stub<slot, group, type>::original)}

const target targets[] = {
    BENCH_STUB(0, lookup, decltype(&SymFromAddrW), "dbghelp.dll", "SymFromAddrW"),
    BENCH_STUB(1, lookup, decltype(&SymGetLineFromAddrW64), "dbghelp.dll", "SymGetLineFromAddrW64"),
    BENCH_STUB(2, lookup, add_include_inline_trace, nullptr, "SymAddrIncludeInlineTrace"),
    BENCH_STUB(3, lookup, query_inline_trace, nullptr, "SymQueryInlineTrace"),
    BENCH_STUB(4, lookup, from_inline_context, nullptr, "SymFromInlineContextW"),
    BENCH_STUB(5, lookup, line_from_inline_context, nullptr, "SymGetLineFromInlineContextW"),
    BENCH_STUB(6, modules, decltype(&SymGetModuleBase64), "dbghelp.dll", "SymGetModuleBase64"),
    BENCH_STUB(7, modules, decltype(&SymGetModuleInfoW64), "dbghelp.dll", "SymGetModuleInfoW64"),
    BENCH_STUB(8, modules, decltype(&SymLoadModuleExW), "dbghelp.dll", "SymLoadModuleExW"),
    BENCH_STUB(9, modules, decltype(&SymUnloadModule64), "dbghelp.dll", "SymUnloadModule64"),
    BENCH_STUB(10, loader, decltype(&GetModuleHandleExW), "kernel32.dll", "GetModuleHandleExW"),
    BENCH_STUB(11, loader, decltype(&GetModuleFileNameW), "kernel32.dll", "GetModuleFileNameW"),
    BENCH_STUB(12, loader, decltype(&FreeLibrary), "kernel32.dll", "FreeLibrary"),
};

// The library looks the inline-frame functions up by name: it gets the stubs.
FARPROC(WINAPI* real_get_proc_address)(HMODULE, LPCSTR);

FARPROC WINAPI get_proc_address(HMODULE module, LPCSTR name)
{
    FARPROC found = real_get_proc_address(module, name);
    if (!found || reinterpret_cast<ULONG_PTR>(name) >> 16 == 0)
        return found;
    for (const target& t : targets)
        if (!t.dll && strcmp(t.name, name) == 0) {
            *t.original = reinterpret_cast<void*>(found);
            return reinterpret_cast<FARPROC>(t.replacement);
        }
    return found;
}

// The cost of one clock reading, which each timed call pays once, in counter ticks.
double tick_cost()
{
    const unsigned n = 1000;
    const int64_t start = stamp();
    for (unsigned i = 0; i < n; ++i)
        stamp();
    return double(stamp() - start) / n;
}

// Microseconds per counter tick, against the performance counter over 50 ms.
double counter_period()
{
    const int64_t counter = stamp(), clock = ticks();
    Sleep(50);
    return us_per_op(clock, ticks(), 1) / double(stamp() - counter);
}

} // namespace

bool install_symbols_split(HMODULE symbols_dll)
{
    ticks_per_call = tick_cost();
    us_per_tick = counter_period();
    bool any = false;
    for (const target& t : targets) {
        if (!t.dll)
            continue;
        void** entry = iat::find_entry(symbols_dll, t.dll, t.name);
        if (!entry)
            continue;
        *t.original = *entry;
        any |= iat::write_entry(entry, t.replacement) && strcmp(t.dll, "dbghelp.dll") == 0;
    }
    if (void** entry = iat::find_entry(symbols_dll, "kernel32.dll", "GetProcAddress")) {
        real_get_proc_address = reinterpret_cast<FARPROC(WINAPI*)(HMODULE, LPCSTR)>(*entry);
        iat::write_entry(entry, reinterpret_cast<void*>(&get_proc_address));
    }
    return any;
}

void symbols_split_timing(bool on)
{
    timing_on = on;
}

symbols_split take_symbols_split()
{
    auto net = [&](group g) {
        const double ticks_spent = double(spent[g]) - ticks_per_call * calls[g];
        return (ticks_spent > 0 ? ticks_spent : 0) * us_per_tick;
    };
    symbols_split s = {net(lookup), net(modules), net(loader), calls[lookup], calls[modules], calls[loader]};
    memset(spent, 0, sizeof spent);
    memset(calls, 0, sizeof calls);
    return s;
}

} // namespace bench
