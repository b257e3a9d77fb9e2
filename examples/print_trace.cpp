#include "print_trace.h"

#include <stdio.h>
#include <windows.h>
#include <dbghelp.h>

namespace {

const size_t max_printed = 512;

// DbgHelp gives file:line only with SYMOPT_LOAD_LINES (Wine's as well); deferred loads keep it
// from reading the debug information of every module in the process, when only those on the
// trace are needed.
bool symbols_ready(HANDLE process)
{
    static bool initialised = false;
    static bool ok = false;
    if (!initialised) {
        initialised = true;
        SymSetOptions(SymGetOptions() | SYMOPT_UNDNAME | SYMOPT_LOAD_LINES |
                      SYMOPT_DEFERRED_LOADS);
        ok = SymInitialize(process, nullptr, TRUE) != FALSE;
    }
    return ok;
}

const char* base_name(const char* path)
{
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/')
            name = p + 1;
    return name;
}

void print_frame(HANDLE process, bool symbols, size_t index, const void* frame)
{
    HMODULE module = nullptr;
    char module_path[MAX_PATH] = "";
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(frame), &module) ||
        !GetModuleFileNameA(module, module_path, sizeof module_path)) {
        printf("#%-3zu %p\n", index, frame);
        return;
    }
    const char* module_name = base_name(module_path);

    // A return address is the instruction after the call, which may belong to the next line
    // or, after a call that does not return, to the next function: look up the call itself.
    DWORD64 lookup = reinterpret_cast<DWORD64>(frame) - 1;
    // SymInitialize saw only the modules loaded at the time; a later one is added here.
    if (symbols && !SymGetModuleBase64(process, lookup))
        SymLoadModuleEx(process, nullptr, module_path, nullptr,
                        reinterpret_cast<DWORD64>(module), 0, nullptr, 0);

    union {
        SYMBOL_INFO info;
        char bytes[sizeof(SYMBOL_INFO) + 1024];
    } symbol;
    ZeroMemory(&symbol, sizeof symbol);
    symbol.info.SizeOfStruct = sizeof(SYMBOL_INFO);
    symbol.info.MaxNameLen = sizeof symbol.bytes - sizeof(SYMBOL_INFO);
    DWORD64 displacement = 0;
    if (!symbols || !SymFromAddr(process, lookup, &displacement, &symbol.info)) {
        unsigned long long offset = static_cast<unsigned long long>(
            static_cast<const char*>(frame) - reinterpret_cast<const char*>(module));
        printf("#%-3zu %s+0x%llx\n", index, module_name, offset);
        return;
    }

    IMAGEHLP_LINE64 line;
    ZeroMemory(&line, sizeof line);
    line.SizeOfStruct = sizeof line;
    DWORD column = 0;
    if (SymGetLineFromAddr64(process, lookup, &column, &line) && line.FileName)
        printf("#%-3zu %s  %s  %s:%lu\n", index, module_name, symbol.info.Name,
               base_name(line.FileName), static_cast<unsigned long>(line.LineNumber));
    else
        printf("#%-3zu %s  %s+0x%llx\n", index, module_name, symbol.info.Name,
               static_cast<unsigned long long>(displacement + 1));
}

} // namespace

void print_trace(const void* const* frames)
{
    HANDLE process = GetCurrentProcess();
    bool symbols = symbols_ready(process);
    for (size_t i = 0; i < max_printed && frames[i]; ++i)
        print_frame(process, symbols, i, frames[i]);
}
