// Which frames of a throw's trace belong to the machinery that raised it rather than to the
// code that threw.
#ifndef ORVANE_SYMBOLS_MACHINERY_H
#define ORVANE_SYMBOLS_MACHINERY_H

#include "session.h"

namespace orvane_symbols {

// True when the return address lies in the system's raise and dispatch code (ntdll.dll,
// kernelbase.dll, kernel32.dll), in a throw function of a C++ runtime (_CxxThrowException, the
// MSVC standard library's std::_X* helpers, libgcc's unwinder entry points, the throw library's
// hooks on Linux), or anywhere in libstdc++, whose throws on its callers' behalf may pass its
// own functions and parts of functions that no export starts. Needs no debug information: a
// runtime function is told by the export that starts where the frame's function starts, and
// only in a module named as that runtime (runtimes often ship without debug information).
bool throw_machinery(session& s, const void* return_address);

} // namespace orvane_symbols

#endif
