// Prints a stack trace as a person reads one: a line a frame with its index, the module, and the
// function and file:line where the debug information tells, module+offset where it does not.
#ifndef ORVANE_EXAMPLES_PRINT_TRACE_H
#define ORVANE_EXAMPLES_PRINT_TRACE_H

// frames: return addresses, innermost first, ended by a null entry; at most 512 are printed.
// Writes to stdout. DbgHelp is single-threaded: call this from one thread at a time.
void print_trace(const void* const* frames);

#endif
