// A plugin DLL that links the throw library of its own configuration: loaded and unloaded by
// the two-copies storm test, which is built in the other configuration, so that two copies of
// the library live in one process and one of them comes and goes.
#include <orvane/stacktrace/throwtrace.h>

#include "noinline.h"

namespace {

struct plugin_error { int code; };

TEST_FRAME void plugin_throw() { throw plugin_error{7}; }
TEST_FRAME void plugin_call() { plugin_throw(); }

} // namespace

// The host checks the trace: the frame search is its harness, not the plugin's.
using trace_verifier = bool (*)(const void* trace, const void* thrower, const void* caller);

// Throws inside the plugin and hands the trace that the plugin's copy of the library recorded
// to `verify`, from the catch block; false when the throw was not caught as thrown.
extern "C" __declspec(dllexport) bool storm_plugin_throw(trace_verifier verify)
{
    try {
        plugin_call();
    } catch (const plugin_error& e) {
        return e.code == 7 && verify(orvane_stacktrace_impl_current_exception_stacktrace(),
                                     reinterpret_cast<const void*>(plugin_throw),
                                     reinterpret_cast<const void*>(plugin_call));
    }
    return false;
}
