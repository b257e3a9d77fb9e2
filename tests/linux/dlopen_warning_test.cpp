// Opened with dlopen by a C++ program, whose throws the C++ runtime has bound already, the
// library cannot see them: it must say so on stderr as it loads.
#include <dlfcn.h>
#include <stdio.h>

int main()
{
    // A throw of the program's own, so that it needs the C++ runtime from the start.
    try {
        throw 1;
    } catch (int) {
    }
    void* library = dlopen(ORVANE_THROWTRACE_SO, RTLD_NOW);
    if (!library) {
        printf("dlopen failed: %s\n", dlerror());
        return 1;
    }
    return 0;
}
