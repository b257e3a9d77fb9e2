// liborvane_symbols opened, used and closed again and again: each dlclose of its last reference
// ends its libdwfl state, so the process keeps nothing of a cycle, neither memory nor the files
// libdwfl opened. Before the library ended its state at unload, each cycle here kept the DWARF
// it had read and an open descriptor of every module the trace went through.
#include <dirent.h>
#include <dlfcn.h>
#include <malloc.h>
#include <stdio.h>
#include <string.h>

#include <orvane/stacktrace/frames.h>

#include "check.h"
#include "noinline.h"

namespace {

using format_fn = size_t (*)(const void*, char*, size_t);

int open_descriptors()
{
    int count = 0;
    if (DIR* folder = opendir("/proc/self/fd")) {
        while (readdir(folder))
            ++count;
        closedir(folder);
    }
    return count;
}

long long heap_in_use()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<long long>(info.uordblks + info.hblkhd);
}

// One cycle: open, name this thread's stack, close. False when the library did not name the
// test's own function or stayed loaded.
TEST_FRAME bool cycle()
{
    void* library = dlopen(ORVANE_SYMBOLS_SO, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return false;
    auto format = reinterpret_cast<format_fn>(dlsym(library, "orvane_symbols_format"));
    const void* frames[65] = {};
    orvane::stacktrace::detail::this_thread_frames::collect(frames, 64, 0);
    static char text[16384];
    text[0] = '\0';
    if (format)
        format(frames, text, sizeof text);
    dlclose(library);
    const bool unloaded = dlopen(ORVANE_SYMBOLS_SO, RTLD_NOW | RTLD_NOLOAD) == nullptr;
    return strstr(text, "cycle()") != nullptr && unloaded;
}

} // namespace

TEST_CASE(unload_cycles_keep_nothing)
{
    // The first cycles load what stays for good (libdw and libelf's own first-use state,
    // this program's stdio buffers): measured after them.
    for (int i = 0; i < 5; ++i)
        CHECK(cycle());
    const int descriptors = open_descriptors();
    const long long heap = heap_in_use();
    bool all_named = true;
    for (int i = 0; i < 50; ++i)
        all_named &= cycle();
    CHECK(all_named);
    CHECK_EQ(descriptors, open_descriptors());
    const long long grown = heap_in_use() - heap;
    printf("figure: 50 cycles, heap grown by %lld bytes\n", grown);
    // Far below one cycle's DWARF (hundreds of KB): allocator slack only.
    CHECK(grown < 16 * 1024);
}
