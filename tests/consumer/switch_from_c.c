/* The two C functions, called from C: the switch is the same byte as seen from C++. */
#include <orvane/stacktrace/throwtrace.h>

int switch_is_shared_with_c(void)
{
    bool* capture = orvane_stacktrace_impl_ref_capture_stacktraces_at_throw();
    return capture && *capture && capture == orvane_stacktrace_impl_ref_capture_stacktraces_at_throw();
}
