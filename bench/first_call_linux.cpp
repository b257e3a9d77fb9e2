/*
 * Runs this executable again through posix_spawn with its standard output sent into a pipe, and
 * parses what it printed once it has exited with code 0.
 */
#include "first_call.h"

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace bench {

double figure_from_new_process(const char* argument)
{
    char exe[4096];
    // readlink adds no terminator, so one byte is kept back for it.
    const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (length <= 0)
        return -1;
    exe[length] = '\0';
    int out[2];
    if (pipe(out) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    char* arguments[] = {exe, const_cast<char*>(argument), nullptr};
    pid_t child = 0;
    const int error = posix_spawn(&child, exe, &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held a write end, read would never report the end of the output and the
    // loop would hang.
    close(out[1]);
    char text[64];
    size_t got = 0;
    ssize_t n = 0;
    while (error == 0 && got + 1 < sizeof text && (n = read(out[0], text + got, sizeof text - 1 - got)) > 0)
        got += size_t(n);
    text[got] = '\0';
    close(out[0]);
    int status = 0;
    if (error != 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    const double figure = strtod(text, nullptr);
    // strtod gives 0 for text without a number, so 0 counts as a failure.
    return figure > 0 ? figure : -1;
}

} // namespace bench
