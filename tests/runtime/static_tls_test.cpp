// Static TLS (thread_local data without initialiser code) in three modules at once: the
// program, a DLL loaded at start and a LoadLibrary'd one. Each thread sees its own copy of each
// module's data, starting from the image's initial value.
#include <stdio.h>
#include <windows.h>

#include "check.h"
#include "probe.h"
#include "worker.h"

extern "C" __declspec(dllimport) int linked_tls_get();
extern "C" __declspec(dllimport) void linked_tls_set(int value);

namespace {

thread_local int exe_tls_value = 0xe4e;

int exe_tls_get() { return exe_tls_value; }
void exe_tls_set(int value) { exe_tls_value = value; }

probe p;

struct module_tls {
    const char* name;
    int initial;
    int (*get)();
    void (*set)(int);
};
module_tls modules[3];
const int module_count = 3;

struct tls_job {
    int base; // module i gets base + i
    int initial_seen[module_count];
    int seen_after_set[module_count];
};

// Reads every module's value first, then sets all, then reads all: a slot shared by two modules
// shows as a value that another module's set changed.
void exercise_tls(void* arg)
{
    tls_job* job = static_cast<tls_job*>(arg);
    for (int i = 0; i < module_count; ++i)
        job->initial_seen[i] = modules[i].get();
    for (int i = 0; i < module_count; ++i)
        modules[i].set(job->base + i);
    for (int i = 0; i < module_count; ++i)
        job->seen_after_set[i] = modules[i].get();
}

void check_job(const char* thread, const tls_job& job)
{
    for (int i = 0; i < module_count; ++i) {
        bool initial_ok = CHECK_EQ_U64(modules[i].initial, job.initial_seen[i]);
        bool own_ok = CHECK_EQ_U64(job.base + i, job.seen_after_set[i]);
        if (!initial_ok || !own_ok)
            printf("    (%s, %s)\n", thread, modules[i].name);
    }
}

TEST_CASE(every_thread_has_its_own_copy_of_every_modules_tls)
{
    worker existing; // started before LoadLibrary: its TLS for the DLL comes later
    if (!load_probe(p))
        return;
    modules[0] = {"program", 0xe4e, exe_tls_get, exe_tls_set};
    modules[1] = {"DLL loaded at start", 0x11ed, linked_tls_get, linked_tls_set};
    modules[2] = {"LoadLibrary'd DLL", 0x5eed, p.tls_get, p.tls_set};

    tls_job main_job = {100, {}, {}};
    exercise_tls(&main_job);
    check_job("loading thread", main_job);

    tls_job existing_job = {200, {}, {}};
    existing.run(exercise_tls, &existing_job);
    check_job("thread started before LoadLibrary", existing_job);

    tls_job new_job = {300, {}, {}};
    run_on_new_thread(exercise_tls, &new_job);
    check_job("thread started after LoadLibrary", new_job);

    // The other threads' writes went to their own copies.
    for (int i = 0; i < module_count; ++i)
        CHECK_EQ_U64(100 + i, modules[i].get());
    existing.finish();
    CHECK(unload_probe(p));
}

} // namespace
