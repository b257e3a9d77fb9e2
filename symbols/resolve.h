// Resolution of one address inside the library, for callers that already hold the session
// (the formatter takes it once for a whole trace).
#ifndef ORVANE_SYMBOLS_RESOLVE_H
#define ORVANE_SYMBOLS_RESOLVE_H

#include <orvane/stacktrace/symbols.h>

#include "session.h"

namespace orvane_symbols {

// return_address: look up the byte before it (the call), since a return address may already
// belong to the next line or, after a call that never returns, to the next function.
unsigned resolve(session& s, const void* address, bool return_address, orvane_symbols_frame& out);

} // namespace orvane_symbols

#endif
