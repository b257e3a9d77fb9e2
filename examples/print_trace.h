// Prints a stack trace as a person reads one, through orvane_symbols: a line a frame with its
// index, the module, and the function and file:line where the debug information tells,
// module+offset where it does not.
#ifndef ORVANE_EXAMPLES_PRINT_TRACE_H
#define ORVANE_EXAMPLES_PRINT_TRACE_H

// frames: return addresses, innermost first, ended by a null entry. Writes to stdout; safe from
// any thread.
void print_trace(const void* const* frames);

#endif
