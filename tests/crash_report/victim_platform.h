// What the crash victim needs of its platform (victim_windows.cpp, victim_linux.cpp).
#ifndef ORVANE_TESTS_CRASH_REPORT_VICTIM_PLATFORM_H
#define ORVANE_TESTS_CRASH_REPORT_VICTIM_PLATFORM_H

// Straight to standard error, unbuffered: the process ends by abort.
void say(const char* text);

// The thread id that a report names.
unsigned long this_thread_id();

// Runs `count` new threads (1 or 2): each calls ready(), then all call body() at the same
// moment. Waits for them.
void run_threads(void (*ready)(), void (*body)(), int count);

#endif
