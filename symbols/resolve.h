// Resolution of one address inside the library, for callers that already hold the session
// (the formatter takes it once for a whole trace).
#ifndef ORVANE_SYMBOLS_RESOLVE_H
#define ORVANE_SYMBOLS_RESOLVE_H

#include <orvane/stacktrace/symbols.h>

#include <stddef.h>

#include "session.h"

namespace orvane_symbols {

// return_address: look up the byte before it (the call), since a return address may already
// belong to the next line or, after a call that never returns, to the next function.
unsigned resolve(session& s, const void* address, bool return_address, orvane_symbols_frame& out);

// The inline chain of a return address (orvane_symbols_resolve_frame_chain): fills entries
// `first` to `first` + `count` - 1 of the chain, innermost first, into `out` (as many of them as
// the chain has), and returns how many the whole chain has.
size_t resolve_chain(session& s, const void* return_address, size_t first, orvane_symbols_frame* out, size_t count);

// What an entry of a chain holds, as resolve() says it: ORVANE_SYMBOLS_MODULE and the others.
inline unsigned found_in(const orvane_symbols_frame& frame)
{
    return (frame.module[0] ? ORVANE_SYMBOLS_MODULE : 0u) | (frame.function[0] ? ORVANE_SYMBOLS_FUNCTION : 0u) |
           (frame.line ? ORVANE_SYMBOLS_LINE : 0u);
}

} // namespace orvane_symbols

#endif
