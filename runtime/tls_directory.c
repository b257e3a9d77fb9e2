/* The module's static TLS, described to the loader by the PE TLS directory.
 *
 * The compiler places thread_local and __declspec(thread) data in ".tls$", reads the module's
 * TLS slot from _tls_index and makes every object that uses them pull in this file by naming
 * _tls_index. The linker fills the image's TLS directory entry from the symbol _tls_used. The
 * loader gives each thread a copy of _tls_start.._tls_end and calls the callbacks listed between
 * __xl_a and __xl_z at process and thread attach and detach, also for a DLL loaded later with
 * LoadLibrary. */
#include <windows.h>
#include "sections.h"

ULONG _tls_index = 0;

#pragma section(".tls", long, read, write)
#pragma section(".tls$ZZZ", long, read, write)
__declspec(allocate(".tls")) char _tls_start = 0;
__declspec(allocate(".tls$ZZZ")) char _tls_end = 0;

/* Null frame entries: the loader stops at the first null callback, so the list starts after
 * __xl_a and __xl_z ends it. */
ORVANE_CRT_SECTION(".CRT$XLA") const PIMAGE_TLS_CALLBACK __xl_a = 0;
ORVANE_CRT_SECTION(".CRT$XLZ") const PIMAGE_TLS_CALLBACK __xl_z = 0;

const IMAGE_TLS_DIRECTORY64 _tls_used = {
    (ULONGLONG)&_tls_start,
    (ULONGLONG)&_tls_end,
    (ULONGLONG)&_tls_index,
    (ULONGLONG)(&__xl_a + 1),
    0,
    0,
};
