// The raises that do not pass through the library's __cxa_throw, each with the address of its
// exception forced onto that of an exception the thread threw and caught before, whose trace the
// thread still holds: a catch block gets the trace of its own exception, or null when its raise
// came past the library, never the earlier one's.
// - a plugin opened with RTLD_DEEPBIND binds libstdc++'s __cxa_throw directly;
// - a plugin with its own copy of libstdc++ (-static-libstdc++) throws through that copy;
// - the same with RTLD_DEEPBIND raises through libgcc directly: past the library;
// - an exception thrown on another thread, kept in an exception_ptr and thrown again here.
// The test runs with glibc's per-thread caches off and one arena (see CMakeLists.txt), so that a
// freed exception's memory goes to the next exception of its size on any thread.
#include <dlfcn.h>
#include <stdio.h>

#include <orvane/stacktrace/throwtrace.h>

#include <exception>

#include "check.h"
#include "frame_search.h"
#include "noinline.h"
#include "raise_plugin.h"
#include "threads.h"

namespace {

// The size of plugin_error, thrown and caught here first.
struct earlier_error {
    int code;
};
TEST_FRAME void throw_earlier() { throw earlier_error{1}; }

const void* query() { return orvane_stacktrace_impl_current_exception_stacktrace(); }

// Throws and catches an earlier_error here, then calls `raise`, which throws a plugin_error;
// returns the trace its catch block gets, and whether its object took the earlier one's place.
struct outcome {
    const void* trace;  // copied out of the thread's table
    const void* frames[512];
    bool collided;
    bool caught;
};

template <typename Raise>
void raise_after_earlier(Raise raise, outcome& o)
{
    o = {};
    const void* earlier = nullptr;
    try {
        throw_earlier();
    } catch (const earlier_error& e) {
        earlier = &e;
    }
    try {
        raise();
    } catch (const plugin_error& e) {
        o.caught = true;
        o.collided = &e == earlier;
        const void* const* frames = static_cast<const void* const*>(query());
        if (frames) {
            for (int i = 0; i < 511 && frames[i]; ++i)
                o.frames[i] = frames[i];
            o.trace = o.frames;
        }
    }
}

void* open_plugin(const char* path, int flags)
{
    void* plugin = dlopen(path, flags);
    if (!plugin)
        printf("  %s\n", dlerror());
    return plugin;
}

} // namespace

TEST_CASE(plugin_throws_get_their_own_trace_or_none)
{
    struct {
        const char* path;
        int flags;
        bool seen;  // the raise reaches the library
    } cases[] = {
        {RAISE_PLUGIN_SHARED_DEEPBIND, RTLD_NOW | RTLD_DEEPBIND, true},
        {RAISE_PLUGIN_STATIC, RTLD_NOW, true},
        {RAISE_PLUGIN_STATIC_DEEPBIND, RTLD_NOW | RTLD_DEEPBIND, false},
    };
    for (const auto& c : cases) {
        void* plugin = open_plugin(c.path, c.flags);
        if (!CHECK(plugin != nullptr))
            continue;
        auto thrower = reinterpret_cast<void (*)(int)>(dlsym(plugin, "plugin_thrower"));
        if (!CHECK(thrower != nullptr))
            continue;
        static outcome o;
        raise_after_earlier([thrower] { thrower(2); }, o);
        CHECK(o.caught);
        CHECK(o.collided);
        CHECK(!check::has_frame(o.trace, throw_earlier));
        if (c.seen)
            CHECK(check::has_frame(o.trace, thrower));
        else
            CHECK(o.trace == nullptr);
        // Never unloaded: its exception may have left the library its destructor to call.
    }
}

namespace {

TEST_FRAME void throw_elsewhere() { throw plugin_error{3}; }

void throw_and_keep(std::exception_ptr& kept)
{
    try {
        throw_elsewhere();
    } catch (...) {
        kept = std::current_exception();
    }
}

void throw_and_drop(std::exception_ptr&)
{
    std::exception_ptr dropped;
    throw_and_keep(dropped);
}

} // namespace

TEST_CASE(exception_from_another_thread_gets_its_own_trace)
{
    static outcome o;
    std::exception_ptr kept;
    check::parked_thread<std::exception_ptr> elsewhere(throw_and_drop, throw_and_keep, kept);
    raise_after_earlier(
        [&] {
            elsewhere.release_and_join();
            std::rethrow_exception(kept);
        },
        o);
    CHECK(o.caught);
    CHECK(o.collided);
    CHECK(!check::has_frame(o.trace, throw_earlier));
    CHECK(check::has_frame(o.trace, throw_elsewhere));
}
