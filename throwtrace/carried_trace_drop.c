/* The destructor that a thrown object carrying a trace record gets (GCC ABI): the C++ runtime
 * (libstdc++; on Linux also libc++abi) calls it once, when the last reference to the object goes
 * (its catch block ended, its last exception_ptr destroyed), on whichever thread that happens. It
 * lets go of the object's hold on the record and goes on to the object's own destructor.
 *
 * On Windows it is built into the entry DLL, which stays mapped for the rest of the process: an
 * exception_ptr may keep the object alive after the library that wrapped its destructor is
 * unloaded. It takes no lock and never throws; the records come from the process's heap, as the
 * library allocates them. */
#include <stddef.h>

#include "libcxxabi_layout.h"
#include "libstdcxx_layout.h"
#include "trace_record.h"

#ifdef _WIN32
#include <windows.h>
#define free_record(record) HeapFree(GetProcessHeap(), 0, (record))
#else
#include <stdlib.h>
#define free_record(record) free(record)
#endif

void orvane_throwtrace_entry_drop_carried(void *object)
{
    /* The runtime that made the object, named by the class in the unwinder's header before it:
     * the record is in its word. Only the two runtimes' objects get this destructor. */
    const struct _Unwind_Exception *unwind = (const struct _Unwind_Exception *)object - 1;
    const size_t carrier_before_object = unwind->exception_class == ORVANE_LIBCXXABI_PRIMARY_CLASS
                                             ? ORVANE_LIBCXXABI_CARRIER_BEFORE_OBJECT
                                             : ORVANE_LIBSTDCXX_CARRIER_BEFORE_OBJECT;
    void *record = *(void **)((char *)object - carrier_before_object);
    struct orvane_trace_record_tail *tail = orvane_trace_record_tail_of(record);
    void (*destructor)(void *) = tail->object_destructor;
    if (__atomic_sub_fetch(&tail->holders, 1, __ATOMIC_ACQ_REL) == 0)
        free_record(record);
    if (destructor)
        destructor(object);
}
