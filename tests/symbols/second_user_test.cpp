// Another DbgHelp user in the same process, with the usual SymInitialize(GetCurrentProcess()):
// the library's session neither breaks it nor is broken by its SymInitialize and SymCleanup.
#include <stddef.h>
#include <string.h>
#include <windows.h>
#include <dbghelp.h>

#include <orvane/stacktrace/symbols.h>

#include "capture.h"
#include "check.h"

DEFINE_CAPTURE(extern "C", user_capture, 3)

namespace {

// What the other user sees for the call's address on its own handle.
bool other_user_finds(const captured& c)
{
    union {
        SYMBOL_INFO info;
        char bytes[sizeof(SYMBOL_INFO) + 256];
    } symbol;
    memset(&symbol, 0, sizeof symbol);
    symbol.info.SizeOfStruct = sizeof(SYMBOL_INFO);
    symbol.info.MaxNameLen = 256;
    DWORD64 displacement = 0;
    // The name runs past the one-char array that declares it: read it through the bytes, or
    // the compiler may decide that no string of more than one char can be there.
    const char* name = symbol.bytes + offsetof(SYMBOL_INFO, Name);
    return SymFromAddr(GetCurrentProcess(), reinterpret_cast<DWORD64>(c.frame) - 1, &displacement,
                       &symbol.info) &&
           strcmp(name, "user_capture") == 0;
}

bool library_finds(const captured& c)
{
    orvane_symbols_frame f;
    return orvane_symbols_resolve_frame(c.frame, &f) & ORVANE_SYMBOLS_LINE &&
           strcmp(f.function, "user_capture") == 0 && f.line == c.line;
}

} // namespace

TEST_CASE(a_second_dbghelp_user_and_the_library_leave_each_other_alone)
{
    captured c;
    user_capture(c);
    // The other user first: the library must still set up its own session after it.
    CHECK(SymInitialize(GetCurrentProcess(), nullptr, TRUE));
    CHECK(library_finds(c));
    CHECK(other_user_finds(c));
    // The other user's cleanup leaves the library's session working.
    CHECK(SymCleanup(GetCurrentProcess()));
    CHECK(library_finds(c));
    // And the library's session never held the handle the other user initialises again.
    CHECK(SymInitialize(GetCurrentProcess(), nullptr, TRUE));
    CHECK(other_user_finds(c));
    CHECK(library_finds(c));
    CHECK(SymCleanup(GetCurrentProcess()));
}
