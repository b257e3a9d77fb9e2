// The two DLLs that the tests load at run time, and addresses inside them.
#ifndef ORVANE_TESTS_SYMBOLS_LATE_H
#define ORVANE_TESTS_SYMBOLS_LATE_H

#include <windows.h>

#include "capture.h"
#include "check.h"

// Loads the DLL with debug information and captures inside it; false when that failed.
inline bool capture_in_late_dll(captured& c)
{
    HMODULE dll = LoadLibraryA(SYMBOLS_LATE_DLL);
    if (!CHECK(dll != nullptr))
        return false;
    auto capture = reinterpret_cast<void (*)(captured&)>(
        reinterpret_cast<void*>(GetProcAddress(dll, "late_capture")));
    if (!CHECK(capture != nullptr))
        return false;
    capture(c);
    return true;
}

// Loads the DLL without debug information and gives its entry point, or null.
inline const void* entry_of_nosym_dll()
{
    HMODULE dll = LoadLibraryA(SYMBOLS_NOSYM_DLL);
    if (!CHECK(dll != nullptr))
        return nullptr;
    const char* base = reinterpret_cast<const char*>(dll);
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    return base + nt->OptionalHeader.AddressOfEntryPoint;
}

#endif
