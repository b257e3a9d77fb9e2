/*
 * Takes the heap figures in the calling process: each measurement enters a variant, runs
 * measure_kept over all the process heaps and leaves the variant again.
 */
#include "exception_ptr_heap.h"

#include <stdio.h>

#include "exception_ptr_cost.h"
#include "heap_probe_windows.h"
#include "variants_windows.h"

namespace bench {

namespace {

bool measure_in(variant v, const char* library_path, unsigned count, kept_heap& out)
{
    library lib;
    if (!enter(v, library_path, lib))
        return false;
    const bool read = measure_kept(count, process_heaps_busy_bytes, out);
    if (!read)
        fprintf(stderr, "bench: the process heaps could not be walked\n");
    // leave comes first in the expression, so that it runs even after a failed reading.
    return leave(v, lib) && read;
}

} // namespace

bool run_kept_heap(const char* library_path, unsigned count, exception_ptr_figures& out)
{
    out.kept = count;
    out.heap_measured = measure_in(not_loaded, library_path, count, out.without_library) &&
                        measure_in(switch_on, library_path, count, out.with_library);
    return out.heap_measured;
}

} // namespace bench
