/*
 * Looks up modules through dladdr and parks a thread inside a SIGSEGV handler by means of page
 * protection and two semaphores. guarded_frames has to run before start_stuck_thread, since the
 * handler compares the fault address with the page set there. Once the callback is done the
 * handler posts held, waits for release, then opens the page so the interrupted read can finish.
 */
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <semaphore.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include "module_offsets_platform.h"

namespace {

char* guarded_page;
size_t page_size;
void (*fault_callback)();
sem_t held, release;
pthread_t stuck, stuck_handled;
struct sigaction previous;

Dl_info info_of(const void* frame)
{
    // One byte back lies within the call itself; when a call is the last instruction of its
    // function, the return address already belongs to what follows.
    Dl_info info = {};
    dladdr(static_cast<const char*>(frame) - 1, &info);
    return info;
}

void on_fault(int, siginfo_t* info, void*)
{
    const char* at = static_cast<const char*>(info->si_addr);
    if (!pthread_equal(pthread_self(), stuck_handled) || at < guarded_page || at >= guarded_page + page_size)
        abort();
    fault_callback();
    sem_post(&held);
    while (sem_wait(&release) != 0) {
    }
    // Returning from the handler reruns the faulting read, which would fault again if the page
    // were still closed.
    mprotect(guarded_page, page_size, PROT_READ | PROT_WRITE);
}

void* run_body(void* body)
{
    reinterpret_cast<void (*)()>(body)();
    return nullptr;
}

void* run_stuck_body(void* body)
{
    // Set by the new thread itself, because the body could fault before pthread_create has stored
    // stuck.
    stuck_handled = pthread_self();
    return run_body(body);
}

// Waits for a semaphore at most `seconds`.
bool wait_for(sem_t& semaphore, unsigned seconds)
{
    timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += seconds;
    int result;
    // The deadline is absolute, so a retry after a signal doesn't lengthen the wait.
    while ((result = sem_timedwait(&semaphore, &until)) != 0 && errno == EINTR) {
    }
    return result == 0;
}

} // namespace

const char* module_name_of(const void* frame)
{
    const char* path = info_of(frame).dli_fname;
    const char* slash = path ? strrchr(path, '/') : nullptr;
    return slash ? slash + 1 : path ? path : "";
}

uintptr_t module_base_of(const void* frame)
{
    return reinterpret_cast<uintptr_t>(info_of(frame).dli_fbase);
}

const void* address_in_other_module()
{
    void* library = dlopen(SYMBOLS_LATE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    auto call_site = library ? reinterpret_cast<const void* (*)(int*)>(dlsym(library, "late_call_site")) : nullptr;
    int line = 0;
    return call_site ? call_site(&line) : nullptr;
}

const void** guarded_frames(size_t count)
{
    page_size = size_t(sysconf(_SC_PAGESIZE));
    char* pages = static_cast<char*>(
        mmap(nullptr, 2 * page_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (pages == MAP_FAILED || mprotect(pages + page_size, page_size, PROT_NONE) != 0)
        return nullptr;
    guarded_page = pages + page_size;
    // With count 2 and 8-byte pointers the array starts 16 bytes before the guarded page, so
    // reading element 2 faults.
    return reinterpret_cast<const void**>(guarded_page) - count;
}

bool start_stuck_thread(void (*body)(), void (*on_fault_callback)())
{
    fault_callback = on_fault_callback;
    sem_init(&held, 0, 0);
    sem_init(&release, 0, 0);
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_sigaction = on_fault;
    action.sa_flags = SA_SIGINFO;
    sigaction(SIGSEGV, &action, &previous);
    if (pthread_create(&stuck, nullptr, run_stuck_body, reinterpret_cast<void*>(body)) != 0)
        return false;
    return wait_for(held, 30);
}

void release_stuck_thread()
{
    sem_post(&release);
    pthread_join(stuck, nullptr);
    sigaction(SIGSEGV, &previous, nullptr);
}

bool run_with_time_limit(void (*body)(), unsigned seconds)
{
    // Static because after a timeout the thread is left running and still uses both.
    static sem_t done;
    static void (*run)();
    sem_init(&done, 0, 0);
    run = body;
    pthread_t thread;
    if (pthread_create(&thread, nullptr, [](void*) -> void* { run(); sem_post(&done); return nullptr; }, nullptr) != 0)
        return false;
    if (!wait_for(done, seconds))
        return false;
    pthread_join(thread, nullptr);
    return true;
}
