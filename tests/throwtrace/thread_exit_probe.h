// A DLL whose code runs late in a thread's exit (a thread_local destructor and DllMain's
// DLL_THREAD_DETACH; with MinGW also a pthread key destructor and a destructor registered with
// libstdc++'s own thread-exit hook, which winpthreads runs) and there throws, catches and asks
// the throw library what it recorded.
// It does not import the throw library, so the test program decides by its load order which of
// the two modules the loader detaches from an ending thread first.
#ifndef ORVANE_TESTS_THREAD_EXIT_PROBE_H
#define ORVANE_TESTS_THREAD_EXIT_PROBE_H

#ifdef THREAD_EXIT_PROBE_BUILDING
#define THREAD_EXIT_PROBE_API extern "C" __declspec(dllexport)
#else
#define THREAD_EXIT_PROBE_API extern "C" __declspec(dllimport)
#endif

// What one piece of thread-exit code saw.
struct late_report {
    bool ran;
    bool caught;                 // its throw reached its own catch block
    bool nested_caught;          // and a throw nested inside that block reached its own
    const void* trace;           // the trace query in the outer catch block
    const void* nested_trace;    // in the nested catch block
    const void* trace_after;     // in the outer block again, after the nested one
    const void* thrower;         // the function that threw, and what trace held then
    const void* frames[512];
    bool* capture_switch;        // the switch query's answer
    bool capture_on;             // what the switch held
};

struct late_reports {
    late_report thread_local_destructor;
    late_report dll_main_detach;
    late_report pthread_key_destructor;    // MinGW only
    late_report runtime_thread_exit_hook;  // MinGW only
};

using trace_query_fn = const void* (*)();
using switch_query_fn = bool* (*)();

// The throw library's queries, looked up by the test program.
THREAD_EXIT_PROBE_API void thread_exit_probe_connect(trace_query_fn trace, switch_query_fn capture);
// Arms the exit code of the calling thread: it fills `reports` when the thread ends.
THREAD_EXIT_PROBE_API void thread_exit_probe_arm(late_reports* reports);

#endif
