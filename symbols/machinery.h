// Which frames of a throw's trace belong to the machinery that raised it rather than to the
// code that threw.
#ifndef ORVANE_SYMBOLS_MACHINERY_H
#define ORVANE_SYMBOLS_MACHINERY_H

#include "session.h"

namespace orvane_symbols {

// True when the return address lies in the system's raise and dispatch code (ntdll.dll,
// kernelbase.dll, kernel32.dll) or in a throw function of a C++ runtime: _CxxThrowException;
// libgcc's unwinder entry points; libstdc++'s __cxa_throw, __cxa_rethrow,
// std::rethrow_exception and the std::__throw_* helpers. Needs no DbgHelp: a runtime function
// is told by the export that starts where its unwind data says it starts (runtime DLLs often
// ship without debug information), and only in a module named as that runtime.
bool throw_machinery(session& s, const void* return_address);

} // namespace orvane_symbols

#endif
