/*
 * Holds both ends of the conversation between the benchmark and its set-up processes.
 * setup_process::start runs the program again with a preload and the variant's key; there
 * set_up_main checks the hook once through prepare, then has answer serve requests until the pipe
 * closes. ask sends one setup_request and waits for one setup_reply, both as raw structs, which
 * works because both ends run the same program. The order is start, any number of asks, then stop.
 */
#include "setups_linux.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <spawn.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include "exception_ptr_cost.h"
#include "heap_probe_linux.h"

extern char** environ;

namespace bench {

namespace {

// The pipes' ends in a set-up's process.
constexpr int request_fd = 100;
constexpr int reply_fd = 101;

const char* const query_name = "orvane_stacktrace_impl_current_exception_stacktrace";
const char* const switch_name = "orvane_stacktrace_impl_ref_capture_stacktraces_at_throw";
// orvane::stacktrace::detail::this_thread_frames::collect, which the walking reference brings.
const char* const collect_name = "_ZN6orvane10stacktrace6detail18this_thread_frames7collectEPPKvmm";

// The walking reference's walk alone, timed at each depth: what a frame costs the walk.
using collect_function = size_t (*)(const void**, size_t, size_t);
// Set by prepare for the walking reference alone; walk calls it unchecked, so walk may run only
// after prepare succeeded in that set-up.
collect_function collect;
const void* walk_buffer[511];

void walk()
{
    collect(walk_buffer, 511, 0);
}

// read(2) or write(2) until every byte has passed, across interruptions.
template <typename Byte, typename Call>
bool transfer_all(int fd, Byte* at, size_t size, Call call)
{
    while (size) {
        const ssize_t n = call(fd, at, size);
        if (n < 0 && errno == EINTR)
            continue;
        // A read of 0 bytes means that the other end has closed its pipe; in set_up_main that is
        // the normal end of the loop.
        if (n <= 0)
            return false;
        at += n;
        size -= size_t(n);
    }
    return true;
}

bool read_all(int fd, void* data, size_t size)
{
    return transfer_all(fd, static_cast<char*>(data), size, read);
}

bool write_all(int fd, const void* data, size_t size)
{
    return transfer_all(fd, static_cast<const char*>(data), size, write);
}

// The shared object a set-up preloads; null for none.
const char* preload_for(variant v, const char* library_path)
{
    switch (v) {
    case returning_ref:
        return BENCH_RETURNING_HOOK;
    case walking_ref:
        return BENCH_WALKING_HOOK;
    case switch_off:
    case switch_on:
        return library_path;
    default:
        return nullptr;
    }
}

// ---- In a set-up's process ----

__attribute__((format(printf, 2, 3))) bool fail(setup_reply& reply, const char* format, ...)
{
    // A message longer than the reply's buffer is cut, still terminated. The result is false so
    // that callers can return it directly.
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(reply.message, sizeof reply.message, format, arguments);
    va_end(arguments);
    reply.ok = false;
    return false;
}

// Compares resolved paths, as the loader's name for an object and the preload's may differ by a
// symbolic link or a relative part. A path that cannot be resolved matches nothing.
bool same_file(const char* a, const char* b)
{
    char real_a[PATH_MAX], real_b[PATH_MAX];
    return realpath(a, real_a) && realpath(b, real_b) && strcmp(real_a, real_b) == 0;
}

// Checks that the program's throws reach the hook the set-up preloads (libstdc++'s own
// __cxa_throw when none) and, in the library's set-ups, sets the switch.
bool prepare(variant v, const char* preload, query_function& query, setup_reply& reply)
{
    Dl_info where;
    // The default search finds the definition that the program's own calls bind to, a preloaded
    // one before libstdc++'s. The check matters because the dynamic loader merely warns about a
    // preload it cannot load and goes on, and plain throws would then be timed as hooked ones.
    void* throw_entry = dlsym(RTLD_DEFAULT, "__cxa_throw");
    if (!throw_entry || !dladdr(throw_entry, &where) || !where.dli_fname)
        return fail(reply, "cannot find the process's __cxa_throw");
    if (preload ? !same_file(where.dli_fname, preload) : !strstr(where.dli_fname, "libstdc++"))
        return fail(reply, "throws go to %s's __cxa_throw, not %s's", where.dli_fname,
                    preload ? preload : "libstdc++");
    if (v == walking_ref) {
        collect = reinterpret_cast<collect_function>(dlsym(RTLD_DEFAULT, collect_name));
        if (!collect)
            return fail(reply, "the walking reference brings no %s", collect_name);
    }
    // The other set-ups leave query null, which tells answer to size no query batch.
    if (v != switch_off && v != switch_on)
        return true;
    query = reinterpret_cast<query_function>(dlsym(RTLD_DEFAULT, query_name));
    auto capture_switch = reinterpret_cast<bool* (*)()>(dlsym(RTLD_DEFAULT, switch_name));
    if (!query || !capture_switch)
        return fail(reply, "%s lacks the query or the switch", preload);
    *capture_switch() = v == switch_on;
    return true;
}

// Fills only the fields of the command asked; the rest keep the zeros set_up_main put there.
void answer(variant v, query_function query, const setup_request& request, setup_reply& reply)
{
    const double batch_us = request.batch_us;
    switch (request.command) {
    case calibrate_command:
        size_throw_batches(batch_us, reply.sizes);
        if (query) {
            const void* seen = nullptr;
            reply.sizes.queries = batch_for(batch_us, time_query(query, nestings[nesting_count - 1], 2000, &seen));
            // Timed all the same: a trial build may leave the table out on purpose.
            if (v == switch_on && !seen)
                fprintf(stderr, "bench: warning: the library recorded no trace for a throw\n");
        }
        if (v == walking_ref)
            for (int d = 0; d < depth_count; ++d) {
                // A few untimed calls first, so that first touches do not inflate the time the
                // batch is sized from.
                time_calls_at_depth(walk, depths[d], 4);
                reply.sizes.walks[d] = batch_for(batch_us, time_calls_at_depth(walk, depths[d], 20));
            }
        if (exception_ptr_timed(v))
            size_exception_ptr_batches(batch_us, reply.sizes);
        break;
    case round_command:
        time_throw_round(request.sizes, reply.throw_us);
        if (v == switch_on)
            time_query_round(query, request.sizes, reply.query_us);
        if (v == walking_ref)
            for (int d = 0; d < depth_count; ++d)
                reply.walk_us[d] = fastest([&] { return time_calls_at_depth(walk, depths[d], request.sizes.walks[d]); });
        if (exception_ptr_timed(v))
            time_exception_ptr_round(request.sizes, reply.round_trip_us, reply.rethrow_us);
        break;
    case heap_command:
        if (v != switch_on) {
            fail(reply, "the heap figures are taken with the library capturing");
            break;
        }
        measure_heap(request.heap_throws, reply.heap);
        break;
    case kept_command:
        if (v != not_loaded && v != switch_on)
            fail(reply, "the kept exceptions' heap is read with the library not loaded or capturing");
        else if (!measure_kept(request.kept, malloc_busy_bytes, reply.kept))
            fail(reply, "malloc's busy bytes read 0");
        break;
    }
}

} // namespace

// ---- In the benchmark's process ----

bool setup_process::start(variant v, const char* library_path)
{
    variant_ = v;
    int requests[2], replies[2];
    // Close-on-exec keeps these descriptors out of every child. A child that inherited the writing
    // end of a request pipe would hold it open, the reader would never see its end, and stop would
    // wait for ever.
    if (pipe2(requests, O_CLOEXEC) != 0)
        return perror("bench: pipe"), false;
    if (pipe2(replies, O_CLOEXEC) != 0) {
        close(requests[0]);
        close(requests[1]);
        return perror("bench: pipe"), false;
    }

    // The same environment, with the set-up's preload in place of any other.
    const char* preload = preload_for(v, library_path);
    size_t count = 0;
    while (environ[count])
        ++count;
    // Two entries more than the present ones: the preload and the closing null. The strings stay
    // environ's, so only the array is freed.
    char** environment = static_cast<char**>(calloc(count + 2, sizeof(char*)));
    if (!environment) {
        fprintf(stderr, "bench: out of memory\n");
        close(requests[0]);
        close(requests[1]);
        close(replies[0]);
        close(replies[1]);
        return false;
    }
    char preload_entry[PATH_MAX + 16];
    size_t n = 0;
    for (size_t i = 0; i < count; ++i)
        if (strncmp(environ[i], "LD_PRELOAD=", 11) != 0)
            environment[n++] = environ[i];
    if (preload) {
        snprintf(preload_entry, sizeof preload_entry, "LD_PRELOAD=%s", preload);
        environment[n++] = preload_entry;
    }
    environment[n] = nullptr;

    char program[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
    // readlink adds no terminator, hence the byte held back above. A failure leaves an empty path,
    // which posix_spawn then reports as an error.
    program[length > 0 ? length : 0] = 0;
    // set_up_main reads these by position: the key at 2, the preload at 3, with "-" for none.
    char* arguments[] = {program, const_cast<char*>(set_up_argument), const_cast<char*>(variant_key(v)),
                         const_cast<char*>(preload ? preload : "-"), nullptr};

    // dup2 onto the fixed numbers clears their close-on-exec flag, and only theirs.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, requests[0], request_fd);
    posix_spawn_file_actions_adddup2(&actions, replies[1], reply_fd);
    const int error = posix_spawn(&pid_, program, &actions, nullptr, arguments, environment);
    posix_spawn_file_actions_destroy(&actions);
    free(environment);
    // The child has its own copies by now. Were the reply pipe's writing end kept open here, ask
    // would block instead of seeing the end when the child dies.
    close(requests[0]);
    close(replies[1]);
    // posix_spawn returns the error number itself. Setting pid_ back to -1 makes a later stop do
    // nothing.
    if (error != 0) {
        fprintf(stderr, "bench: cannot start %s: %s\n", program, strerror(error));
        pid_ = -1;
        close(requests[1]);
        close(replies[0]);
        return false;
    }
    // From here stop closes both ends. start overwrites them and pid_, so a running process must
    // be stopped first.
    requests_ = requests[1];
    replies_ = replies[0];
    return true;
}

bool setup_process::ask(const setup_request& request, setup_reply& reply)
{
    if (!write_all(requests_, &request, sizeof request) || !read_all(replies_, &reply, sizeof reply)) {
        fprintf(stderr, "bench: the %s process ended\n", variant_key(variant_));
        return false;
    }
    // A process that answers with a failure is still running and still needs stop.
    if (!reply.ok) {
        fprintf(stderr, "bench: %s: %s\n", variant_key(variant_), reply.message);
        return false;
    }
    return true;
}

void setup_process::stop()
{
    if (pid_ < 0)
        return;
    // End of requests: the process leaves its loop and exits.
    close(requests_);
    close(replies_);
    int status;
    // Waiting comes after closing, since the child exits only once its request pipe ends. An
    // interrupted wait is repeated so that the child is reaped.
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

int set_up_main(int argc, char** argv)
{
    if (argc != 4)
        return 2;
    int v = 0;
    while (v < variant_count && strcmp(argv[2], variant_key(variant(v))) != 0)
        ++v;
    if (v == variant_count)
        return 2;
    const char* preload = strcmp(argv[3], "-") == 0 ? nullptr : argv[3];

    query_function query = nullptr;
    setup_reply prepared{};
    prepared.ok = true;
    // The result is not needed: a failure stays in prepared, and every request is answered with
    // its message, which ask prints.
    prepare(variant(v), preload, query, prepared);
    setup_request request;
    while (read_all(request_fd, &request, sizeof request)) {
        // Each answer starts from a fresh copy, so one request's failure or figures do not carry
        // into the next.
        setup_reply reply = prepared;
        if (reply.ok)
            answer(variant(v), query, request, reply);
        if (!write_all(reply_fd, &reply, sizeof reply))
            return 1;
    }
    return 0;
}

} // namespace bench
