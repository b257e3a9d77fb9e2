/* Entry point of a console EXE built by the cross toolchain (lld-link's default name).
 *
 * The EXE's atexit list is module-local like a DLL's; it is handed to ucrtbase's process-wide
 * list as one entry, so that exit() from anywhere, or the return from main, runs it before the
 * C runtime shuts down.
 *
 * A C++ exception that no catch block takes ends the program the way the C++ standard says:
 * std::terminate() runs with that exception as the current one (its handler sees it, then abort
 * gives exit code 3). Windows has no such notion, so the start-up code installs an
 * unhandled-exception filter that turns such an exception into a call to terminate(); any other
 * exception goes on to the system's default (process ended with its code). */
#include <corecrt_startup.h>
#include <stdlib.h>
#include <windows.h>
#include "runtime.h"

int main(int argc, char **argv);

/* vcruntime140: the record of the exception that the thread handles, and its context. */
__declspec(dllimport) void **__cdecl __current_exception(void);
__declspec(dllimport) void **__cdecl __current_exception_context(void);
/* ucrtbase; eh.h declares it for C++ only. */
__declspec(dllimport) __declspec(noreturn) void __cdecl terminate(void);


#define CXX_EXCEPTION_CODE 0xE06D7363u
static int is_cxx_exception(const EXCEPTION_RECORD *record)
{
    if (record->ExceptionCode != CXX_EXCEPTION_CODE || record->NumberParameters != 4)
        return 0;
    /* The magic numbers of the C++ throws that the runtime understands. */
    switch (record->ExceptionInformation[0]) {
    case 0x19930520: case 0x19930521: case 0x19930522: case 0x01994000:
        return 1;
    default:
        return 0;
    }
}

static LONG WINAPI uncaught_cxx_exception_filter(EXCEPTION_POINTERS *pointers)
{
    if (is_cxx_exception(pointers->ExceptionRecord)) {
        /* What a catch block would have: terminate handlers may look at it. */
        *__current_exception() = pointers->ExceptionRecord;
        *__current_exception_context() = pointers->ContextRecord;
        terminate();
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

static void __cdecl run_module_exit_list(void)
{
    orvane_exit_list_run();
}

void mainCRTStartup(void)
{
    _set_app_type(_crt_console_app);
    _configure_narrow_argv(_crt_argv_unexpanded_arguments);
    _initialize_narrow_environment();
    SetUnhandledExceptionFilter(uncaught_cxx_exception_filter);
    if (!orvane_exit_list_init() || _crt_atexit(run_module_exit_list) != 0
        || !orvane_run_static_initializers())
        _exit(255);
    exit(main(*__p___argc(), *__p___argv()));
}
