/* The module's own atexit list.
 *
 * Code compiled against Wine's <stdlib.h> calls atexit through the import pointer __imp_atexit,
 * and the compiler registers the destructors of static objects by calling atexit directly.
 * Both land here, in a list that belongs to this module: a DLL runs it when it is detached
 * (FreeLibrary or process exit), an EXE when the process exits. ucrtbase's own list would
 * run the entries of an unloaded DLL after its code is gone. */
#include <corecrt_startup.h>
#include "runtime.h"

static _onexit_table_t module_exit_list;

int orvane_exit_list_init(void)
{
    return _initialize_onexit_table(&module_exit_list) == 0;
}

void orvane_exit_list_run(void)
{
    /* Newest first; the table is emptied, so a second detach runs nothing twice. */
    _execute_onexit_table(&module_exit_list);
}

int __cdecl atexit(void(__cdecl *function)(void))
{
    return _register_onexit_function(&module_exit_list, (_onexit_t)function) == 0 ? 0 : -1;
}

/* Not declared dllimport here: defining atexit against the dllimport declaration of <stdlib.h>
 * would export it from every DLL. */
int(__cdecl *__imp_atexit)(void(__cdecl *)(void)) = atexit;
