/*
 * Runs the program that lies beside the test's own executable and collects what it prints through
 * two temporary files. run_victim splits the argument string, forks, lets the child point its
 * standard streams at the files and exec, then polls for its end. The files are read into the
 * result and deleted after that. When fork fails, finished stays false and the exit code 0.
 */
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "run_victim.h"

const unsigned long abort_exit_code = 128 + SIGABRT;

void read_file(const char* path, char* buffer, size_t size)
{
    buffer[0] = 0;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    size_t used = 0;
    // One byte is held back for the terminator, so size must be at least 1, and a longer file is
    // cut. A read error ends the loop just as the end of the file does.
    for (ssize_t n; used < size - 1 && (n = read(fd, buffer + used, size - 1 - used)) > 0;)
        used += size_t(n);
    buffer[used] = 0;
    close(fd);
}

void write_file(const char* path, const char* text)
{
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    ssize_t written = write(fd, text, strlen(text));
    (void)written;
    close(fd);
}

void remove_file(const char* path)
{
    unlink(path);
}

const char* temp_path(const char* name)
{
    static char paths[4][PATH_MAX];
    static int next;
    // The four slots are used in turn, so a returned path keeps its text until the fourth call
    // after it.
    char* path = paths[next++ % 4];
    const char* folder = getenv("TMPDIR");
    snprintf(path, PATH_MAX, "%s/orvane_crash_%ld_%s", folder && folder[0] ? folder : "/tmp", long(getpid()), name);
    return path;
}

void run_victim(const char* args, run_result& r)
{
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    exe[n > 0 ? n : 0] = 0;
    char* slash = strrchr(exe, '/');
    snprintf(slash ? slash + 1 : exe, sizeof exe - size_t((slash ? slash + 1 : exe) - exe), "%s", CRASH_VICTIM_EXE);

    // The arguments, split in place.
    static char words[1024];
    snprintf(words, sizeof words, "%s", args);
    char* argv[16] = {exe};
    int argc = 1;
    // Stopping at 15 leaves the last slot for the null that execv needs. From main --report
    // "/tmp/a b" come the three words main, --report and /tmp/a b.
    for (char* at = words; *at && argc < 15;) {
        while (*at == ' ')
            ++at;
        if (!*at)
            break;
        const char end = *at == '"' ? '"' : ' ';
        at += end == '"';
        argv[argc++] = at;
        while (*at && *at != end)
            ++at;
        if (*at)
            *at++ = 0;
    }
    argv[argc] = nullptr;

    const char* out_path = temp_path("out.txt");
    const char* err_path = temp_path("err.txt");
    r.finished = false;
    r.exit_code = 0;
    const pid_t child = fork();
    if (child == 0) {
        const int out = open(out_path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(err_path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        execv(exe, argv);
        // Reached only when execv fails; _exit skips the exit handlers and the buffered output
        // that fork copied from the parent.
        _exit(127);
    }
    if (child > 0) {
        int status = 0;
        for (int waited = 0; waited < 30000; ++waited) {
            const pid_t done = waitpid(child, &status, WNOHANG);
            if (done == child) {
                r.finished = true;
                break;
            }
            const timespec millisecond = {0, 1000 * 1000};
            nanosleep(&millisecond, nullptr);
        }
        if (!r.finished) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        }
        // SIGABRT is 6, so an abort gives 134, the value of abort_exit_code; a run killed above
        // gives 128 + 9 = 137.
        r.exit_code = WIFSIGNALED(status) ? 128 + unsigned(WTERMSIG(status)) : unsigned(WEXITSTATUS(status));
    }
    read_file(out_path, r.out, sizeof r.out);
    read_file(err_path, r.err, sizeof r.err);
    unlink(out_path);
    unlink(err_path);
}
