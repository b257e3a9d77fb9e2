// A library between the program's main and its thrower, so that the trace runs through a second
// module of the build.
#ifndef ORVANE_TESTS_OFFLINE_RELAY_H
#define ORVANE_TESTS_OFFLINE_RELAY_H

#if defined(_WIN32) && defined(OFFLINE_RELAY_BUILDING)
#define OFFLINE_RELAY_API __declspec(dllexport)
#elif defined(_WIN32)
#define OFFLINE_RELAY_API __declspec(dllimport)
#else
#define OFFLINE_RELAY_API __attribute__((visibility("default")))
#endif

// Calls call(argument). A C++ function: the MSVC-ABI build takes extern "C" ones to throw
// nothing.
OFFLINE_RELAY_API void offline_relay(void (*call)(const char*), const char* argument);

#endif
