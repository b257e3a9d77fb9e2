// Where each thread's table lives on Linux: a pointer in the library's own thread-local storage,
// and the same pointer under a pthread key whose destructor releases the table at thread exit.
//
// The key's destructor runs after the thread's C++ thread_local destructors (a throw in one of
// them is still recorded) and leaves a mark in the pointer, which stays readable to the end of
// the thread's exit: a throw later in the exit (another key's destructor) makes no table, which
// nothing would free. The main thread's table is not released: the process ends with it.
#include <pthread.h>
#include <stdint.h>
#include <stdlib.h>

#include "thread_traces.h"

namespace orvane {
namespace stacktrace {
namespace impl {
namespace {

// In a thread's pointer: null before its first touch, this mark after its exit, else its table.
thread_traces* const released_mark = reinterpret_cast<thread_traces*>(uintptr_t(1));

// Initial-exec: read at a fixed offset from the thread pointer, with no __tls_get_addr call on
// the throw path or in the queries (about 2 ns of an 11 ns query). A program that links the
// library, as it must for its throws to reach the hook, has it in its static TLS block; a later
// dlopen takes these 8 bytes from the surplus glibc keeps for such libraries.
__thread thread_traces* this_thread_table __attribute__((tls_model("initial-exec")));

pthread_key_t release_key;
bool release_key_made;

void release_at_thread_exit(void* table) noexcept
{
    thread_traces* traces = static_cast<thread_traces*>(table);
    this_thread_table = released_mark;
    release_thread_traces(*traces);
    free(traces);
}

__attribute__((constructor)) void make_release_key()
{
    release_key_made = pthread_key_create(&release_key, release_at_thread_exit) == 0;
}

} // namespace

thread_traces* this_thread_traces() noexcept
{
    thread_traces* traces = this_thread_table;
    if (traces == released_mark)
        return nullptr;
    if (traces)
        return traces;
    // Without the key the table could never be released: no table, nothing recorded.
    if (!release_key_made)
        return nullptr;
    traces = static_cast<thread_traces*>(malloc(sizeof(thread_traces)));
    if (!traces)
        return nullptr;
    init_thread_traces(*traces);
    if (pthread_setspecific(release_key, traces) != 0) {
        free(traces);
        return nullptr;
    }
    this_thread_table = traces;
    return traces;
}

} // namespace impl
} // namespace stacktrace
} // namespace orvane
