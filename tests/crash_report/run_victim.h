// Running crash_victim as a child process, and the files around it, on each platform
// (run_victim_windows.cpp, run_victim_linux.cpp).
#ifndef ORVANE_TESTS_CRASH_REPORT_RUN_VICTIM_H
#define ORVANE_TESTS_CRASH_REPORT_RUN_VICTIM_H

#include <stddef.h>

constexpr size_t output_size = 64 * 1024;

struct run_result {
    bool finished;
    unsigned long exit_code;  // on Linux, 128 + the signal when one ended it, as a shell says
    char out[output_size];
    char err[output_size];
};

// What abort() ends the victim with, reports on or off.
extern const unsigned long abort_exit_code;

// Runs crash_victim with the arguments (separated by spaces; "..." holds one with spaces); a
// run that does not end within 30 s is killed.
void run_victim(const char* args, run_result& r);

// A path in the temporary folder, one per name, stable within the run.
const char* temp_path(const char* name);
void read_file(const char* path, char* buffer, size_t size);
void write_file(const char* path, const char* text);
void remove_file(const char* path);

#endif
