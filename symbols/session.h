// The library's one session with the platform's symbol reader: the lock around it, and which
// modules it knows. Each platform has its own (DbgHelp on Windows, libdwfl on Linux); the
// formatter and the public functions only name the class.
#ifndef ORVANE_SYMBOLS_SESSION_H
#define ORVANE_SYMBOLS_SESSION_H

#ifdef _WIN32
#include "session_windows.h"
#else
#include "session_linux.h"
#endif

#endif
