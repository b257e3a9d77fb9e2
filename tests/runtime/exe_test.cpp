// The program's own start-up: static initialisers before main, in definition order, and the
// exit list when the program exits, newest first. The exit side shows only after main: the
// last entry to run prints the sequence, which CTest matches (PASS_REGULAR_EXPRESSION).
#include <stdio.h>
#include <windows.h>

#include "check.h"
#include "event_log.h"
#include "probe.h"
#include "worker.h"

int register_exit_handler(void(__cdecl* handler)()); // register_atexit.cpp

namespace {

event_log program_log; // constant-initialised: usable by the first initialiser
char text[512];

void record(int kind, int id, DWORD owner = 0)
{
    record_event(&program_log, kind, id, owner);
}

int __cdecl c_initializer()
{
    record(ev_c_init, 0);
    return 0;
}

struct tracked_static {
    int id;
    explicit tracked_static(int id_) : id(id_) { record(ev_static_ctor, id); }
    ~tracked_static()
    {
        record(ev_static_dtor, id);
        // Object 1 is the oldest entry of the exit list: everything else of it has run.
        if (id == 1)
            printf("exit sequence: %s\n", describe(program_log, 0, GetCurrentThreadId(), text, sizeof text));
    }
};

void __cdecl exit_handler()
{
    record(ev_atexit_handler, 0);
}

tracked_static first_static(1);
const int handler_registered = register_exit_handler(exit_handler);
tracked_static second_static(2);
tracked_static third_static(3);

struct tracked_thread_local {
    DWORD owner;
    int touches;
    tracked_thread_local() : owner(GetCurrentThreadId()), touches(0) { record(ev_tl_ctor, 1, owner); }
    ~tracked_thread_local() { record(ev_tl_dtor, 1, owner); }
};
thread_local tracked_thread_local thread_object;

TEST_CASE(program_initialisers_ran_before_main_in_definition_order)
{
    CHECK_EQ("c-init ctor1 ctor2 ctor3", describe(program_log, 0, GetCurrentThreadId(), text, sizeof text));
    CHECK_EQ_U64(0, handler_registered);
}

void touch_three_times(void* touches)
{
    for (int i = 0; i < 3; ++i)
        static_cast<int*>(touches)[i] = ++thread_object.touches;
}

TEST_CASE(program_thread_locals_are_destroyed_at_thread_exit)
{
    int touches[3] = {};
    DWORD id = run_on_new_thread(touch_three_times, touches);
    CHECK_EQ_U64(1, touches[0]);
    CHECK_EQ_U64(3, touches[2]);
    CHECK_EQ("tl-ctor1 tl-dtor1", describe(program_log, 0, id, text, sizeof text));
    // This thread's object is destroyed by exit(), before the static objects: the exit
    // sequence shows it.
    touch_three_times(touches);
    CHECK_EQ_U64(1, touches[0]);
}

} // namespace

#pragma section(".CRT$XIU", long, read)
extern "C" __declspec(allocate(".CRT$XIU")) int(__cdecl* const program_c_initializer)() = c_initializer;
