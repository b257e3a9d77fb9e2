// A program that does not link the library, started with it in LD_PRELOAD: its throws are
// recorded all the same. It finds the query at run time.
#include <dlfcn.h>
#include <stdio.h>

#include "noinline.h"

namespace {

struct error {};
TEST_FRAME void thrower() { throw error{}; }

} // namespace

int main()
{
    using query_function = const void* (*)();
    auto query = reinterpret_cast<query_function>(
        dlsym(RTLD_DEFAULT, "orvane_stacktrace_impl_current_exception_stacktrace"));
    if (!query) {
        printf("the library is not loaded\n");
        return 1;
    }
    try {
        thrower();
    } catch (const error&) {
        const void* const* frames = static_cast<const void* const*>(query());
        // The trace starts at the throwing function: its first frame lies inside thrower.
        const char* start = reinterpret_cast<const char*>(&thrower);
        const char* first = frames ? static_cast<const char*>(frames[0]) : nullptr;
        if (first && first > start && first - start < 256) {
            printf("preload: ok\n");
            return 0;
        }
        printf("preload: the trace does not start at the thrower (%p, thrower at %p)\n",
               static_cast<const void*>(first), static_cast<const void*>(start));
    }
    return 1;
}
