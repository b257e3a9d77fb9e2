// Runs a program of nested throws, catches, rethrows and capture-switch changes on the calling
// thread, through the DLL, and checks every query against the table model. A program is text:
//   T(block)x   throw a new exception (from a chain of 1 + id % 16 frames, so that its trace
//               tells which throw filled it) and run `block` in its catch block; x ends that
//               block: '.' normally, 'r' by `throw;`, 'n' by a new throw, 'p' by
//               std::rethrow_exception(std::current_exception()); the last three are caught
//               one level out
//   R(block)    inside a catch block: `throw;`, caught at once; run `block` in that catch
//   0 1         capture switch off, on
//   s           inside a catch block: keep std::current_exception()
//   S(block)    throw the kept exception again with std::rethrow_exception, catch it, run block
//               (a new raise, which shares the trace the kept exception carries, if any)
//   U(block)    throw a new exception X (as T does) past a guard whose destructor runs `block`
//               while X unwinds, then catch X one level out; every throw of the block is caught
//               inside it, and is one made while another exception is in flight
// ('p', 's' and 'S' only where the C++ runtime has exception_ptr: the GCC ABI here.)
// After every step and on entering every catch block the query is checked against the model;
// with `ledger` set, the library's live blocks (through the heap stubs) too.
#ifndef ORVANE_TESTS_RELIABILITY_SCENARIO_H
#define ORVANE_TESTS_RELIABILITY_SCENARIO_H

#include "table_model.h"

namespace scenario {

#ifdef _MSC_VER
constexpr bool has_exception_ptr = false;
#else
constexpr bool has_exception_ptr = true;
#endif
// Whether a thrown object carries its trace to a later raise by reference: the GCC ABI.
constexpr bool objects_carry_traces = has_exception_ptr;
// Whether a slot answers only for the raise that marked the handled exception: on Linux, where
// a raise can come past the library; on Windows every raise takes a slot.
#ifdef _WIN32
constexpr bool raises_are_marked = false;
#else
constexpr bool raises_are_marked = true;
#endif

struct outcome {
    bool ok;
    unsigned checks;
    char failure[256];  // the first mismatch, with the program position
};

// Runs `program` against `table`, which carries over from program to program as the thread's
// table does. Ids of the program's throws start at `first_trace`.
outcome run(const char* program, model::table& table, int first_trace, bool ledger);

// Writes a random program of at most `steps` steps into text (`size` bytes) from the state.
void generate(unsigned long long& state, char* text, unsigned size, unsigned steps);

} // namespace scenario

#endif
