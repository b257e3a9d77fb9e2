/* Entry point of a DLL built by the cross toolchain (lld-link's default DLL entry name).
 *
 * Attach: prepare the module's atexit list, run the static initialisers, then DllMain.
 * Detach: DllMain, then the atexit list, which holds the static destructors and whatever the
 * module registered with atexit. The loader has already run the TLS callbacks by then, so the
 * detaching thread's thread_local destructors came first, as with MSVC's own runtime. */
#include <windows.h>
#include "runtime.h"

/* A module may define DllMain; otherwise the linker takes this one. */
BOOL WINAPI orvane_default_dll_main(HINSTANCE module, DWORD reason, LPVOID reserved)
{
    (void)module;
    (void)reason;
    (void)reserved;
    return TRUE;
}
#pragma comment(linker, "/alternatename:DllMain=orvane_default_dll_main")

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved);

/* The loader sends DLL_PROCESS_DETACH after every failed attach, also one that failed before
 * DllMain was called: DllMain must not see a detach for an attach it never saw. */
static BOOL dll_main_attached;

BOOL WINAPI _DllMainCRTStartup(HINSTANCE module, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_ATTACH) {
        if (!orvane_exit_list_init() || !orvane_run_static_initializers())
            return FALSE;
        dll_main_attached = TRUE;
        return DllMain(module, reason, reserved);
    }
    if (!dll_main_attached) {
        /* What C initialisers registered before one of them failed still runs. */
        if (reason == DLL_PROCESS_DETACH)
            orvane_exit_list_run();
        return TRUE;
    }
    BOOL result = DllMain(module, reason, reserved);
    if (reason == DLL_PROCESS_DETACH)
        orvane_exit_list_run();
    return result;
}
