// The vectored handler entries of orvane_throwtrace_entry, a small DLL that pins itself and so
// stays mapped for the rest of the process. Windows (and Wine) remove a vectored handler without
// waiting for a thread already running it; the library registers an entry of this DLL instead of
// its own handler, and the entry counts the threads inside and calls the library through a
// pointer that the library's detach clears before it waits for the count to drain.
#ifndef ORVANE_THROWTRACE_ENTRY_H
#define ORVANE_THROWTRACE_ENTRY_H

#include <windows.h>

#ifdef ORVANE_BUILDING_ENTRY
#define ORVANE_ENTRY_API __declspec(dllexport)
#else
#define ORVANE_ENTRY_API __declspec(dllimport)
#endif

#ifdef __cplusplus
extern "C" {
#endif

// An entry that calls `handler` until released, or null when none is free or the DLL could
// not pin itself. It passes on only exceptions of code `code`, and access violations and guard
// page faults raised at `fault_instruction` (unless null); every other exception returns at
// once, with no count and no call. Called while the library attaches, under the loader lock.
ORVANE_ENTRY_API PVECTORED_EXCEPTION_HANDLER orvane_throwtrace_entry_claim(
    PVECTORED_EXCEPTION_HANDLER handler, DWORD code, const void* fault_instruction);

// Stops the entry from calling its handler. With `drain`, waits until no thread is inside the
// handler any more and frees the entry for a later claim; without (the process is ending, its
// other threads were stopped wherever they were), returns at once and keeps the entry claimed.
ORVANE_ENTRY_API void orvane_throwtrace_entry_release(PVECTORED_EXCEPTION_HANDLER entry, BOOL drain);

// GCC ABI: the destructor that a thrown object carrying a trace record gets (trace_record.h).
// Here, not in the library: an exception_ptr may keep the object alive after the unload.
ORVANE_ENTRY_API void orvane_throwtrace_entry_drop_carried(void* object);

#ifdef __cplusplus
}
#endif

#endif
