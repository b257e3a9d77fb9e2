// Running test code while the thread handles a real C++ exception, or handles none.
#ifndef ORVANE_TESTS_THROWTRACE_HANDLING_H
#define ORVANE_TESTS_THROWTRACE_HANDLING_H

#include "noinline.h"

namespace handling {

struct handled_error { int code; };
TEST_FRAME inline void throw_handled_error() { throw handled_error{5}; }

// Runs look(handled): inside the catch block of a real throw, with the address of its object,
// or outside any catch block, with an address that no thrown object has.
template <typename F>
void run(bool inside_catch, F look)
{
    if (!inside_catch) {
        static const int nothing_thrown = 0;
        look(static_cast<const void*>(&nothing_thrown));
        return;
    }
    try {
        throw_handled_error();
    } catch (const handled_error& e) {
        look(static_cast<const void*>(&e));
    }
}

} // namespace handling

#endif
