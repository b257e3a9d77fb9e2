/* Entry point of a console EXE built by the cross toolchain (lld-link's default name).
 *
 * The EXE's atexit list is module-local like a DLL's; it is handed to ucrtbase's process-wide
 * list as one entry, so that exit() from anywhere, or the return from main, runs it before the
 * C runtime shuts down. */
#include <corecrt_startup.h>
#include <stdlib.h>
#include "runtime.h"

int main(int argc, char **argv);

static void __cdecl run_module_exit_list(void)
{
    orvane_exit_list_run();
}

void mainCRTStartup(void)
{
    _set_app_type(_crt_console_app);
    _configure_narrow_argv(_crt_argv_unexpanded_arguments);
    _initialize_narrow_environment();
    if (!orvane_exit_list_init() || _crt_atexit(run_module_exit_list) != 0
        || !orvane_run_static_initializers())
        _exit(255);
    exit(main(*__p___argc(), *__p___argv()));
}
