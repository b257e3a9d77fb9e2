// The peer the Linux symbols figures are read against: GCC's libbacktrace, the reader behind
// libstdc++'s std::stacktrace, given the same return addresses.
#ifndef ORVANE_BENCH_LIBBACKTRACE_REFERENCE_H
#define ORVANE_BENCH_LIBBACKTRACE_REFERENCE_H

#include <stddef.h>

namespace bench {

// Writes the frames (innermost first, ended by a null entry) as text, as std::stacktrace's
// entries describe themselves: a line per function of each frame's inline chain, the name
// demangled, file:line; the symbol table's name where there is no debug information. Its state
// is made on the first call, which reads the debug information of every loaded object. Returns
// the size the text needs, NUL included; 0 when libbacktrace could not be set up.
size_t libbacktrace_format(const void* const* frames, char* text, size_t size);

} // namespace bench

#endif
