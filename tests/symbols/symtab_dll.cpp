// A GCC-ABI DLL without debug information whose COFF symbol table MinGW-w64's linker keeps: its
// function is named from that table, demangled.
#include "capture.h"

namespace plain {
DEFINE_CAPTURE(, symtab_capture, 200)
}

extern "C" __declspec(dllexport) void symtab_entry(captured& c)
{
    plain::symtab_capture(c);
}
