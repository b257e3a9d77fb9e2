// Smoke: a catch block finds the trace of its own throw.
#include <orvane/stacktrace/throwtrace.h>
#include <stdio.h>

#include "check.h"
#include "noinline.h"

namespace {
struct error { int code; };
TEST_FRAME void thrower() { throw error{1}; }
TEST_FRAME void caller() { thrower(); }
}

TEST_CASE(catch_block_sees_throw_site)
{
    CHECK(orvane_stacktrace_impl_current_exception_stacktrace() == nullptr);
    try {
        caller();
    } catch (const error&) {
        const void* const* frames = static_cast<const void* const*>(orvane_stacktrace_impl_current_exception_stacktrace());
        CHECK(frames != nullptr);
        if (!frames) return;
        size_t thrower_at = 512, caller_at = 512;
        const void* t = check::function_start(reinterpret_cast<const void*>(thrower));
        const void* c = check::function_start(reinterpret_cast<const void*>(caller));
        for (size_t i = 0; i < 512 && frames[i]; ++i) {
            const void* f = check::function_of(frames[i]);
            printf("  %zu %p %s\n", i, frames[i], f == t ? "thrower" : f == c ? "caller" : "");
            if (f == t && thrower_at == 512) thrower_at = i;
            if (f == c && caller_at == 512) caller_at = i;
        }
        CHECK(thrower_at < 512);
        CHECK_EQ_U64(thrower_at + 1, caller_at);
    }
}
