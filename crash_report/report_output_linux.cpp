// The report's platform part on Linux: write(2) and open(2), both async-signal-safe, the kernel's
// thread id, malloc for the buffers set aside at install.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include "report_output.h"

namespace orvane {
namespace crash_report {

namespace {

unsigned long report_owner;

void write_all(int fd, const char* data, size_t size) noexcept
{
    while (size) {
        const ssize_t written = write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        data += written;
        size -= size_t(written);
    }
}

} // namespace

unsigned long this_thread_id() noexcept
{
    // The id that ps, top, gdb and /proc show for the thread.
    return static_cast<unsigned long>(gettid());
}

unsigned long swap_report_owner(unsigned long expected, unsigned long desired) noexcept
{
    // Acquire and release: the text buffer passes from one report to the next with the lock.
    __atomic_compare_exchange_n(&report_owner, &expected, desired, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
    return expected;
}

void wait_a_moment() noexcept
{
    const timespec millisecond = {0, 1000 * 1000};
    nanosleep(&millisecond, nullptr);
}

void write_to_standard_error(const char* text, size_t size) noexcept
{
    write_all(STDERR_FILENO, text, size);
}

void append_to_file(const char* path, const char* text, size_t size) noexcept
{
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0) {
        write_all(fd, text, size);
        close(fd);
    }
}

void* set_aside(size_t size) noexcept
{
    return malloc(size);
}

void give_back(void* block) noexcept
{
    free(block);
}

void stay_loaded() noexcept
{
    // Linked with -z nodelete: dlclose never unmaps it.
}

} // namespace crash_report
} // namespace orvane
