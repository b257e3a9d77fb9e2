// Worker threads that keep exceptions in flight while a copy of the throw library is loaded and
// unloaded under them, and the checks that an unload really happened and left them running.
//
// Each worker loops until stopped: C++ throws from call chains of several depths, a throw
// nested in the catch block of another, and a RaiseException of a code of the test's own that
// a vectored handler at the end of the chain resumes. Any copy of the library that is loaded
// sees all of it in its handler; an unload that returns while a worker is still inside that
// handler leaves the worker running in unmapped code, which kills the process.
#ifndef ORVANE_TESTS_RELIABILITY_STORM_H
#define ORVANE_TESTS_RELIABILITY_STORM_H

#include <windows.h>

namespace storm {

// The throw query and capture switch of a copy of the library that the workers may use for
// the whole run (one they link), or nulls: then they only check what they catch.
using trace_query = const void* (*)();
using switch_ref = bool* (*)();
struct linked_copy {
    trace_query query;
    switch_ref capture_switch;
};

constexpr unsigned max_workers = 16;

struct worker {
    volatile LONG64 rounds;  // advanced once per loop, read by the main thread
    LONG64 throws;
    LONG64 raises;
    LONG64 wrong_catches;    // a catch block got another exception than its throw's
    LONG64 wrong_traces;     // capturing: a catch block saw no trace of its throw, or another
    volatile LONG parked;    // set by the worker while it waits at the start of a loop
    volatile LONG answered;  // the last capture request that the worker has carried out
    bool capturing;
    // Set up by the crowd before the thread starts.
    linked_copy library;
    const volatile LONG* stopping;
    const volatile LONG* holding;
    const volatile LONG* request;
    const volatile LONG* capture_wanted;
};

// Starts `count` workers (at most max_workers) after putting the test's own handler at the end
// of the vectored chain; stop() ends them and removes it.
class crowd {
public:
    crowd(unsigned count, linked_copy library);
    ~crowd() { stop(); }
    crowd(const crowd&) = delete;
    crowd& operator=(const crowd&) = delete;

    unsigned size() const { return count_; }
    bool started() const { return started_ == count_; }
    // Waits until every worker has finished a loop begun after this call: false when one did
    // not within `timeout_ms` (stuck, or ended).
    bool all_advance(DWORD timeout_ms) const;
    // hold() parks every worker at the start of its next loop, outside any exception, and
    // waits for them (false after `timeout_ms`); release() lets them go on.
    bool hold(DWORD timeout_ms);
    void release() { holding_ = 0; }
    // Has every worker switch the linked copy's capture on or off at the start of its next
    // loop, and waits for them (false after `timeout_ms`).
    bool capture(bool on, DWORD timeout_ms);
    // Prints each worker's count of loops and whether its thread still runs or how it ended.
    void describe() const;
    // Ends the workers and waits for them: false when one did not end within `timeout_ms`.
    bool stop(DWORD timeout_ms = 30000);
    // Totals over the workers; with raises_resumed, the codes that the own handler resumed.
    worker totals() const;
    LONG64 raises_resumed() const;

private:
    unsigned count_;
    unsigned started_ = 0;
    worker workers_[max_workers] = {};
    HANDLE threads_[max_workers] = {};
    void* handler_ = nullptr;
    volatile LONG stopping_ = 0;
    volatile LONG holding_ = 0;
    volatile LONG request_ = 0;
    volatile LONG capture_wanted_ = 1;
};

// Throws from a chain of `frames` frames, as the workers do: true when the right exception
// arrived and, given a query, the trace it answers in the catch block shows the throwing
// function called from its chain.
bool catches(int frames, trace_query query);

// True when nothing of the image that was at `base` is left: no module by that name, and the
// address is free or belongs to something that is not that image.
bool unloaded(const char* name, HMODULE base);

// The loop sizes and worker count of this run: `cycles` scaled for ./run soak; the worker
// count from ORVANE_STORM_WORKERS (default 4). Without a race the test must pass: with 0
// workers, or with ORVANE_STORM_QUIET_UNLOAD=1, which holds the workers during each unload.
unsigned cycles(unsigned base);
unsigned worker_count();
bool quiet_unload();

} // namespace storm

#endif
