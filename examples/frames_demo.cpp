// Prints the return addresses of its own stack that orvane_frames collects, each with the
// module it lies in and its offset there.
#include <stdio.h>
#include <windows.h>

#include <orvane/stacktrace/frames.h>

static void print_frame(size_t index, const void* address)
{
    HMODULE module = nullptr;
    char path[MAX_PATH] = "?";
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                               GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCSTR>(address), &module))
        GetModuleFileNameA(module, path, sizeof path);
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/')
            name = p + 1;
    unsigned long long offset = static_cast<unsigned long long>(
        static_cast<const char*>(address) - reinterpret_cast<const char*>(module));
    if (module)
        printf("  #%-2zu %p  %s+0x%llx\n", index, address, name, offset);
    else
        printf("  #%-2zu %p  ??\n", index, address);
}

__declspec(noinline) static void show_stack()
{
    const void* frames[32];
    size_t count = orvane::stacktrace::detail::this_thread_frames::collect(frames, 32, 0);
    printf("this_thread_frames::collect returned %zu frames:\n", count);
    // Past the thread's start routine the platform walk may run into what is not a frame: the
    // trace ends at the first null.
    for (size_t i = 0; i < count && frames[i]; ++i)
        print_frame(i, frames[i]);
}

__declspec(noinline) static void parse_config() { show_stack(); }
__declspec(noinline) static void load_settings() { parse_config(); }

int main()
{
    load_settings();
    return 0;
}
