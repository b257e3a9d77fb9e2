// A program with the C++ runtime linked in statically makes its throws as calls within itself:
// linked with the library, it still never calls the library's __cxa_throw, and the library must
// say so on stderr as it loads rather than hand out no traces in silence.
#include <stdio.h>

#include <orvane/stacktrace/throwtrace.h>

int main()
{
    try {
        throw 1;
    } catch (int) {
        printf("trace at the catch: %s\n",
               orvane_stacktrace_impl_current_exception_stacktrace() ? "recorded" : "none");
    }
    return 0;
}
