/* thread_local objects with dynamic initialisation or a destructor.
 *
 * Initialisation: the compiler lists each translation unit's thread_local initialiser in
 * ".CRT$XDU" and guards every access with the per-thread flag __tls_guard. The table runs at
 * thread attach (the TLS callback __dyn_tls_init) or, on the loading thread and on threads
 * that existed before the DLL was loaded, at the first access (__dyn_tls_on_demand_init).
 *
 * Destruction: each initialiser registers its object's destructor with __tlregdtor on the
 * thread it runs on. The list is per thread and runs, newest first, at that thread's detach, on
 * the thread that detaches the module and on the thread that calls exit(). */
#include <stdlib.h>
#include <windows.h>
#include "sections.h"

ORVANE_CRT_SECTION(".CRT$XDA") static const orvane_pvfv tls_init_first = 0;
ORVANE_CRT_SECTION(".CRT$XDZ") static const orvane_pvfv tls_init_last = 0;

__declspec(thread) BOOLEAN __tls_guard = FALSE;

struct tls_destructor {
    void(__cdecl *function)(void);
    struct tls_destructor *next;
};
static __declspec(thread) struct tls_destructor *tls_destructors;

static void run_tls_initializers(void)
{
    if (__tls_guard)
        return;
    /* Set first: an initialiser that touches another thread_local must not recurse here. */
    __tls_guard = TRUE;
    for (const orvane_pvfv *entry = &tls_init_first + 1; entry < &tls_init_last; ++entry)
        if (*entry)
            (*entry)();
}

void __dyn_tls_on_demand_init(void)
{
    run_tls_initializers();
}

int __cdecl __tlregdtor(void(__cdecl *function)(void))
{
    struct tls_destructor *node = HeapAlloc(GetProcessHeap(), 0, sizeof *node);
    if (!node)
        return -1;
    node->function = function;
    node->next = tls_destructors;
    tls_destructors = node;
    return 0;
}

static void run_tls_destructors(void)
{
    /* A destructor may touch a thread_local that registers another one: take from the head
     * until the list stays empty. */
    struct tls_destructor *node;
    while ((node = tls_destructors) != 0) {
        tls_destructors = node->next;
        node->function();
        HeapFree(GetProcessHeap(), 0, node);
    }
}

/* exit() ends the calling thread without a thread detach (Wine calls no TLS callback of the
 * program at process exit), yet that thread's thread_locals must go before the static objects
 * they may use. Registered after every static initialiser of the module, the entry runs first
 * in the newest-first exit list. In a DLL the detach callback has emptied the list by then. */
static void __cdecl run_exiting_threads_destructors(void)
{
    run_tls_destructors();
}
static void __cdecl register_exiting_threads_destructors(void)
{
    atexit(run_exiting_threads_destructors);
}
#pragma section(".CRT$XCY", long, read)
ORVANE_CRT_SECTION(".CRT$XCY") __attribute__((used))
const orvane_pvfv orvane_tls_exit_registration = register_exiting_threads_destructors;

/* New threads only: on the loading thread the module's static initialisers have not run yet
 * when the loader calls this, so its thread_locals wait for their first use. Named for the
 * linker: every object with dynamic thread_locals asks for it (/include:__dyn_tls_init). */
void WINAPI __dyn_tls_init(PVOID module, DWORD reason, PVOID reserved)
{
    (void)module;
    (void)reserved;
    if (reason == DLL_THREAD_ATTACH)
        run_tls_initializers();
}

static void WINAPI __dyn_tls_dtor(PVOID module, DWORD reason, PVOID reserved)
{
    (void)module;
    (void)reserved;
    if (reason == DLL_THREAD_DETACH || reason == DLL_PROCESS_DETACH)
        run_tls_destructors();
}

ORVANE_CRT_SECTION(".CRT$XLC") const PIMAGE_TLS_CALLBACK __dyn_tls_init_callback = __dyn_tls_init;
ORVANE_CRT_SECTION(".CRT$XLD") const PIMAGE_TLS_CALLBACK __dyn_tls_dtor_callback = __dyn_tls_dtor;
