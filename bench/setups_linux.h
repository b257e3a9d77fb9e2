// The set-ups on Linux. A __cxa_throw hook is the process's from its start (LD_PRELOAD) to its
// end, so each set-up is a process of its own: the benchmark's program started again with the
// hook preloaded (none, the returning or the walking reference, or the library, whose switch
// the process sets). The benchmark's process asks them in turn, one at a time, over a pair of
// pipes; a set-up's process waits on its pipe while the others are timed.
#ifndef ORVANE_BENCH_SETUPS_LINUX_H
#define ORVANE_BENCH_SETUPS_LINUX_H

#include <sys/types.h>

#include "results.h"
#include "round_steps.h"

namespace bench {

enum setup_command { calibrate_command, round_command, heap_command, kept_command };

struct setup_request {
    setup_command command;
    double batch_us;        // calibrate_command
    batch_sizes sizes;      // round_command
    uint64_t heap_throws;   // heap_command
    uint32_t kept;          // kept_command
};

struct setup_reply {
    bool ok;
    char message[256];  // when not ok
    // calibrate_command; the queries' with the library capturing, the walks' with the walking
    // reference
    batch_sizes sizes;
    double throw_us[depth_count];
    double query_us[nesting_count];  // the library capturing
    double walk_us[depth_count];     // the walking reference: its walk alone
    double round_trip_us;            // where exception_ptr_timed
    double rethrow_us;
    heap_figures heap;
    kept_heap kept;
};

class setup_process {
public:
    setup_process() = default;
    ~setup_process() { stop(); }
    setup_process(const setup_process&) = delete;
    setup_process& operator=(const setup_process&) = delete;

    // False, after a message, when the process cannot be started.
    bool start(variant v, const char* library_path);
    // False, after a message, when the process failed or answered that it failed.
    bool ask(const setup_request& request, setup_reply& reply);
    // Ends the process and waits for it; does nothing when it is not running.
    void stop();

private:
    variant variant_ = not_loaded;
    pid_t pid_ = -1;
    int requests_ = -1;
    int replies_ = -1;
};

// The process of a set-up: main hands it the command line when its first argument is
// set_up_argument. Returns the exit status.
constexpr const char* set_up_argument = "--set-up";
int set_up_main(int argc, char** argv);

// With the library capturing in this process: whether malloc's busy bytes grow over
// `total_throws` throws at a fixed nesting pattern.
void measure_heap(uint64_t total_throws, heap_figures& out);

} // namespace bench

#endif
