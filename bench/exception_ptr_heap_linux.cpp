/*
 * Gets the heap figures by starting one set-up process per variant, sending it a single
 * kept_command request and copying the kept part of its reply.
 */
#include "exception_ptr_heap.h"

#include "setups_linux.h"

namespace bench {

namespace {

bool measure_in(variant v, const char* library_path, unsigned count, kept_heap& out)
{
    setup_process process;
    setup_request request{};
    request.command = kept_command;
    request.kept = count;
    setup_reply reply;
    if (!process.start(v, library_path) || !process.ask(request, reply))
        return false;
    out = reply.kept;
    return true;
}

} // namespace

bool run_kept_heap(const char* library_path, unsigned count, exception_ptr_figures& out)
{
    out.kept = count;
    // The second process is not started when the first one fails, so with_library then stays as it
    // was.
    out.heap_measured = measure_in(not_loaded, library_path, count, out.without_library) &&
                        measure_in(switch_on, library_path, count, out.with_library);
    return out.heap_measured;
}

} // namespace bench
