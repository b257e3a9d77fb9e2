/* Static initialisers of the module, run once by the module's entry point before anything else
 * of the module: first the C table (entries may fail, which fails the load), then the C++ table
 * in link order. */
#include "sections.h"
#include "runtime.h"

ORVANE_CRT_SECTION(".CRT$XIA") static const orvane_pifv c_init_first = 0;
ORVANE_CRT_SECTION(".CRT$XIZ") static const orvane_pifv c_init_last = 0;
ORVANE_CRT_SECTION(".CRT$XCA") static const orvane_pvfv cxx_init_first = 0;
ORVANE_CRT_SECTION(".CRT$XCZ") static const orvane_pvfv cxx_init_last = 0;

/* ucrtbase skips null entries, which also covers the two frame entries and any padding. */
int __cdecl _initterm_e(const orvane_pifv *first, const orvane_pifv *last);
void __cdecl _initterm(const orvane_pvfv *first, const orvane_pvfv *last);

int orvane_run_static_initializers(void)
{
    if (_initterm_e(&c_init_first, &c_init_last) != 0)
        return 0;
    _initterm(&cxx_init_first, &cxx_init_last);
    return 1;
}
