// What the crash-report consumer needs of its platform: a worker thread, and itself run again as
// a child whose output and end it can check.
#ifndef CONSUMER_CHILD_PROCESS_H
#define CONSUMER_CHILD_PROCESS_H

#include <stddef.h>

// Runs body on a new thread and waits for it to end.
void run_on_worker(void (*body)());

// Runs this program again with `argument`, its standard output and error into out (always
// NUL-terminated); true when the child ran. *aborted tells whether it ended the way abort ends a
// process (exit code 3 on Windows, SIGABRT on Linux); *end describes how it ended.
bool run_self(const char* argument, char* out, size_t size, bool* aborted, char* end, size_t end_size);

#endif
