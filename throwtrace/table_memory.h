// The memory of the thread tables: allocate, resize, free, from the platform's heap.
#ifndef ORVANE_THROWTRACE_TABLE_MEMORY_H
#define ORVANE_THROWTRACE_TABLE_MEMORY_H

#ifdef _WIN32
#include "table_memory_windows.h"
#else
#include "table_memory_linux.h"
#endif

#endif
