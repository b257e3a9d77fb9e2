/*
 * Runs a function on a pthread and joins it, and starts this program again through fork and execl.
 * The child's standard output and error share one pipe; the parent reads it first and collects the
 * exit status afterwards.
 */
#include "child_process.h"

#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void* worker(void* body)
{
    reinterpret_cast<void (*)()>(body)();
    return nullptr;
}

} // namespace

void run_on_worker(void (*body)())
{
    pthread_t thread;
    if (pthread_create(&thread, nullptr, worker, reinterpret_cast<void*>(body)) == 0)
        pthread_join(thread, nullptr);
}

bool run_self(const char* argument, char* out, size_t size, bool* aborted, char* end, size_t end_size)
{
    out[0] = '\0';
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0)
        return false;
    const pid_t child = fork();
    if (child < 0)
        return false;
    if (child == 0) {
        dup2(pipe_ends[1], STDOUT_FILENO);
        dup2(pipe_ends[1], STDERR_FILENO);
        close(pipe_ends[0]);
        close(pipe_ends[1]);
        execl("/proc/self/exe", "consumer_crash", argument, static_cast<char*>(nullptr));
        // Reached only when execl fails; _exit leaves the stdio buffers copied by fork unflushed.
        _exit(127);
    }
    // While the parent held a write end itself, read would never report end of file.
    close(pipe_ends[1]);
    size_t used = 0;
    ssize_t got;
    // One byte stays free for the NUL: with size 8 and used 5, read may take 2.
    while (used + 1 < size && (got = read(pipe_ends[0], out + used, size - 1 - used)) > 0)
        used += size_t(got);
    out[used] = '\0';
    close(pipe_ends[0]);
    int status = 0;
    if (waitpid(child, &status, 0) != child)
        return false;
    *aborted = WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT;
    if (WIFSIGNALED(status))
        snprintf(end, end_size, "signal %d", WTERMSIG(status));
    else
        snprintf(end, end_size, "exit code %d", WEXITSTATUS(status));
    return true;
}
