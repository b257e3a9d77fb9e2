/* orvane_throwtrace_entry: vectored handler entries that outlive the library that registers them.
 *
 * A thread inside a vectored handler keeps running the handler's code after
 * RemoveVectoredExceptionHandler returned, and nothing keeps that code mapped. So the library
 * registers one of these entries, and this DLL pins itself on the first claim: its code and the
 * few bytes below stay for the rest of the process, the same for every load of the library.
 * Each entry counts the threads inside it and calls the library's handler through a pointer.
 * The library's detach clears the pointer, then waits until the count drains: after that no
 * thread can reach the library's code through the entry.
 *
 * No C runtime: this module must not keep anything else loaded, and has nothing to initialise. */
#include <windows.h>

#include "entry.h"

/* Room for several copies of the library in one process (a debug and a release build, plugins
 * that ship their own); each copy claims one entry while it is loaded. */
#define ENTRY_COUNT 8

struct entry_state {
    PVECTORED_EXCEPTION_HANDLER volatile target; /* null: return at once */
    LONG64 volatile inside;                      /* threads between the count and the return */
    LONG volatile claimed;
    DWORD volatile code;                         /* what the handler is for */
    const void *volatile fault_instruction;
};

static struct entry_state entries[ENTRY_COUNT];
static LONG volatile pinned;

/* Runs inside exception dispatch on the raising thread, for every exception of the process:
 * what is not the handler's business returns at once, before any interlocked operation. */
static BOOL wanted(const struct entry_state *entry, const EXCEPTION_POINTERS *pointers)
{
    const DWORD code = pointers->ExceptionRecord->ExceptionCode;
    if (code == entry->code)
        return TRUE;
    return (code == EXCEPTION_ACCESS_VIOLATION || code == STATUS_GUARD_PAGE_VIOLATION) &&
           entry->fault_instruction &&
           (const void *)pointers->ContextRecord->Rip == entry->fault_instruction;
}

/* The count goes up before the pointer is read: the interlocked increment is a full barrier,
 * so a detach that cleared the pointer (interlocked too) and then saw a count of 0 knows that
 * every later reader sees the cleared pointer. */
#define ENTRY(i)                                                                                \
    static LONG CALLBACK entry_##i(EXCEPTION_POINTERS *pointers)                                \
    {                                                                                           \
        if (!wanted(&entries[i], pointers))                                                     \
            return EXCEPTION_CONTINUE_SEARCH;                                                   \
        InterlockedIncrement64(&entries[i].inside);                                             \
        PVECTORED_EXCEPTION_HANDLER target = entries[i].target;                                 \
        LONG result = target ? target(pointers) : EXCEPTION_CONTINUE_SEARCH;                    \
        InterlockedDecrement64(&entries[i].inside);                                             \
        return result;                                                                          \
    }
ENTRY(0) ENTRY(1) ENTRY(2) ENTRY(3) ENTRY(4) ENTRY(5) ENTRY(6) ENTRY(7)

static const PVECTORED_EXCEPTION_HANDLER entry_functions[ENTRY_COUNT] = {
    entry_0, entry_1, entry_2, entry_3, entry_4, entry_5, entry_6, entry_7,
};

static BOOL pin_self(void)
{
    if (pinned)
        return TRUE;
    HMODULE self;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                            (LPCWSTR)(void *)entry_functions, &self))
        return FALSE;
    InterlockedExchange(&pinned, 1);
    return TRUE;
}

PVECTORED_EXCEPTION_HANDLER orvane_throwtrace_entry_claim(PVECTORED_EXCEPTION_HANDLER handler,
                                                          DWORD code, const void *fault_instruction)
{
    /* An entry of an unpinned DLL would go away with the last library that loaded it. */
    if (!handler || !pin_self())
        return 0;
    for (int i = 0; i < ENTRY_COUNT; ++i) {
        if (InterlockedCompareExchange(&entries[i].claimed, 1, 0) != 0)
            continue;
        entries[i].code = code;
        entries[i].fault_instruction = fault_instruction;
        InterlockedExchangePointer((PVOID volatile *)&entries[i].target, (PVOID)handler);
        return entry_functions[i];
    }
    return 0;
}

void orvane_throwtrace_entry_release(PVECTORED_EXCEPTION_HANDLER entry, BOOL drain)
{
    for (int i = 0; i < ENTRY_COUNT; ++i) {
        if (entry_functions[i] != entry)
            continue;
        InterlockedExchangePointer((PVOID volatile *)&entries[i].target, 0);
        if (!drain)
            return;
        /* The threads still inside run the library's handler, which takes no lock that the
         * detaching thread holds (the loader lock included): they come out. */
        for (unsigned spins = 0; InterlockedCompareExchange64(&entries[i].inside, 0, 0) != 0; ++spins)
            if (spins < 64)
                SwitchToThread();
            else
                Sleep(1);
        InterlockedExchange(&entries[i].claimed, 0);
        return;
    }
}

BOOL WINAPI orvane_throwtrace_entry_main(HINSTANCE module, DWORD reason, LPVOID reserved)
{
    (void)module;
    (void)reserved;
    /* No thread attach and detach calls: there is nothing per thread here. */
    if (reason == DLL_PROCESS_ATTACH)
        DisableThreadLibraryCalls(module);
    return TRUE;
}
