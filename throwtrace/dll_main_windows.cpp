// The library's attach and detach. DllMain rather than static initialisers and an exit list:
// the thread-exit step must run for every thread, also one that never touched its table, and
// the detach must tell an unload (wait for the threads inside the handler, free every table)
// from the process's end (other threads stopped wherever they were: wait for nothing).
#include <windows.h>

#include "install.h"
#include "thread_traces.h"
#include "throw_record.h"

using namespace orvane::stacktrace::impl;

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved)
{
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        // Without its storage the library loads all the same and records nothing.
        if (attach_table_storage()) {
            watch_cxx_runtimes();
            install_throw_handler();
        }
        break;
    case DLL_THREAD_DETACH:
        release_this_thread_traces();
        break;
    case DLL_PROCESS_DETACH: {
        const bool process_exit = reserved != nullptr;
        // First the handler, so that no thread is inside it when the tables go.
        remove_throw_handler(process_exit);
        unwatch_cxx_runtimes(process_exit);
        detach_table_storage(process_exit);
        break;
    }
    }
    return TRUE;
}
