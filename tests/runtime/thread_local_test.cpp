// thread_local objects of a LoadLibrary'd DLL: one per thread, initialised once, destroyed once
// on their own thread, at thread exit or at FreeLibrary.
#include <stdio.h>
#include <windows.h>

#include "check.h"
#include "probe.h"
#include "worker.h"

namespace {

probe p;
char text[512];

struct touches {
    int seen[3];
};

void touch_three_times(void* arg)
{
    touches* t = static_cast<touches*>(arg);
    for (int& seen : t->seen)
        seen = p.touch_thread_locals();
}

// The thread saw one object, initialised once: touch counts 1, 2, 3.
void check_touched_once_each(const touches& t)
{
    CHECK_EQ_U64(1, t.seen[0]);
    CHECK_EQ_U64(2, t.seen[1]);
    CHECK_EQ_U64(3, t.seen[2]);
}

TEST_CASE(thread_locals_are_destroyed_at_thread_exit_on_their_thread)
{
    struct {
        const char* name;
        bool started_before_load; // then initialisation waits for the first use
    } const cases[] = {{"thread started after LoadLibrary", false},
                       {"thread started before LoadLibrary", true}};
    for (const auto& c : cases) {
        printf("  case: %s\n", c.name);
        worker* w = c.started_before_load ? new worker : nullptr;
        // A thread that never touches the DLL's thread_locals: nothing may run for it.
        worker* idle = c.started_before_load ? new worker : nullptr;
        if (!load_probe(p)) {
            delete w;
            delete idle;
            return;
        }
        if (!w)
            w = new worker;
        touches t;
        w->run(touch_three_times, &t);
        check_touched_once_each(t);
        DWORD id = w->id();
        CHECK_EQ("tl-ctor1 tl-ctor2", describe(p.log, 0, id, text, sizeof text));
        delete w;
        // Newest first, each once, on the thread that owned them.
        CHECK_EQ("tl-ctor1 tl-ctor2 tl-dtor2 tl-dtor1", describe(p.log, 0, id, text, sizeof text));
        if (idle) {
            DWORD idle_id = idle->id();
            delete idle;
            CHECK_EQ("", describe(p.log, 0, idle_id, text, sizeof text));
        }
        CHECK(unload_probe(p));
        CHECK_EQ("tl-ctor1 tl-ctor2 tl-dtor2 tl-dtor1", describe(p.log, 0, id, text, sizeof text));
    }
}

TEST_CASE(free_library_destroys_the_unloading_threads_thread_locals_only)
{
    worker other;
    if (!load_probe(p))
        return;
    DWORD self = GetCurrentThreadId();
    touches mine;
    touch_three_times(&mine);
    check_touched_once_each(mine);
    touches theirs;
    other.run(touch_three_times, &theirs);
    check_touched_once_each(theirs);

    LONG loaded = p.log.count;
    CHECK(unload_probe(p));
    // This thread's objects go first, while the DLL's static objects still live; the other
    // thread's objects stay alone: their thread may still be using them.
    CHECK_EQ("tl-dtor2 tl-dtor1 detach dtor3 dtor2 atexit dtor1",
             describe(p.log, loaded, any_thread, text, sizeof text));
    CHECK_EQ("tl-dtor2 tl-dtor1 detach dtor3 dtor2 atexit dtor1",
             describe(p.log, loaded, self, text, sizeof text));
    // The other thread ends after the DLL is gone: nothing of it may run then.
    DWORD other_id = other.id();
    other.finish();
    CHECK_EQ("tl-ctor1 tl-ctor2", describe(p.log, 0, other_id, text, sizeof text));
}

} // namespace
