// Many threads throwing at once: each thread's catch blocks see only their own thread's throws.
#include <orvane/stacktrace/throwtrace.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <unistd.h>
#endif

#include "check.h"
#include "frame_search.h"
#include "noinline.h"
#include "threads.h"

namespace {

constexpr int thread_count = 8;
constexpr int rounds = 1000;

struct outer_error { int thread; };
struct inner_error { int thread; };

// One pair of throwing functions per thread, so that a trace names the thread it came from.
template <int N> TEST_FRAME void throw_outer() { throw outer_error{N}; }
template <int N> TEST_FRAME void throw_inner() { throw inner_error{N}; }

struct thrower_pair {
    void (*outer)();
    void (*inner)();
};
const thrower_pair throwers[thread_count] = {
    {throw_outer<0>, throw_inner<0>}, {throw_outer<1>, throw_inner<1>},
    {throw_outer<2>, throw_inner<2>}, {throw_outer<3>, throw_inner<3>},
    {throw_outer<4>, throw_inner<4>}, {throw_outer<5>, throw_inner<5>},
    {throw_outer<6>, throw_inner<6>}, {throw_outer<7>, throw_inner<7>},
};

#ifdef _WIN32
HANDLE go;
void wait_for_go() { WaitForSingleObject(go, INFINITE); }
#else
pthread_mutex_t go_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t go_changed = PTHREAD_COND_INITIALIZER;
bool go;
void wait_for_go()
{
    pthread_mutex_lock(&go_lock);
    while (!go)
        pthread_cond_wait(&go_changed, &go_lock);
    pthread_mutex_unlock(&go_lock);
}
#endif

// The thrower functions of every thread that a trace holds, as a bit set: bit 2t for thread
// t's outer thrower, bit 2t + 1 for its inner one.
unsigned throwers_in(const void* frames)
{
    if (!frames)
        return 0;
    const void* starts[2 * thread_count];
    for (int t = 0; t < thread_count; ++t) {
        starts[2 * t] = check::function_start(reinterpret_cast<const void*>(throwers[t].outer));
        starts[2 * t + 1] = check::function_start(reinterpret_cast<const void*>(throwers[t].inner));
    }
    unsigned seen = 0;
    const void* const* entries = static_cast<const void* const*>(frames);
    for (size_t i = 0; i < check::frame_buffer_entries && entries[i]; ++i) {
        const void* f = check::function_of(entries[i]);
        for (int k = 0; k < 2 * thread_count; ++k)
            if (f == starts[k])
                seen |= 1u << k;
    }
    return seen;
}

struct worker {
    int thread;
    int bad_outer;  // rounds whose outer trace did not name exactly this thread's outer thrower
    int bad_inner;
    int moved;      // rounds where the outer trace changed across the nested throw
    int wrong_catch;
};

void work(worker& w)
{
    const unsigned outer_bit = 1u << (2 * w.thread), inner_bit = 1u << (2 * w.thread + 1);
    wait_for_go();
    for (int round = 0; round < rounds; ++round) {
        try {
            throwers[w.thread].outer();
        } catch (const outer_error& e) {
            w.wrong_catch += e.thread != w.thread;
            const void* outer = orvane_stacktrace_impl_current_exception_stacktrace();
            w.bad_outer += throwers_in(outer) != outer_bit;
            try {
                throwers[w.thread].inner();
            } catch (const inner_error& e2) {
                w.wrong_catch += e2.thread != w.thread;
                const void* inner = orvane_stacktrace_impl_current_exception_stacktrace();
                w.bad_inner += throwers_in(inner) != inner_bit;
            }
            const void* after = orvane_stacktrace_impl_current_exception_stacktrace();
            w.moved += after != outer || throwers_in(after) != outer_bit;
        }
    }
}

} // namespace

TEST_CASE(every_thread_sees_its_own_throws)
{
    worker workers[thread_count];
    for (int t = 0; t < thread_count; ++t)
        workers[t] = {t, 0, 0, 0, 0};
    // Released together once all exist, so that the throws overlap.
#ifdef _WIN32
    go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    struct starter {
        static DWORD WINAPI release(void*) { Sleep(50); SetEvent(go); return 0; }
    };
    HANDLE releaser = CreateThread(nullptr, 0, starter::release, nullptr, 0, nullptr);
    check::run_on_threads(work, workers, thread_count);
    WaitForSingleObject(releaser, INFINITE);
    CloseHandle(releaser);
    CloseHandle(go);
#else
    struct starter {
        static void* release(void*)
        {
            usleep(50000);
            pthread_mutex_lock(&go_lock);
            go = true;
            pthread_cond_broadcast(&go_changed);
            pthread_mutex_unlock(&go_lock);
            return nullptr;
        }
    };
    pthread_t releaser;
    CHECK(pthread_create(&releaser, nullptr, starter::release, nullptr) == 0);
    check::run_on_threads(work, workers, thread_count);
    pthread_join(releaser, nullptr);
#endif
    for (const worker& w : workers) {
        CHECK_EQ_U64(0, w.wrong_catch);
        CHECK_EQ_U64(0, w.bad_outer);
        CHECK_EQ_U64(0, w.bad_inner);
        CHECK_EQ_U64(0, w.moved);
    }
}
