// The first format of a 20-frame trace of the program's own code, in a fresh process: what a
// program pays for its first readable trace (libdwfl set up, the program's DWARF read), and
// the same trace formatted again. Prints the figures; run it several times for a median.
#include <execinfo.h>
#include <stdio.h>
#include <time.h>

#include <orvane/stacktrace/symbols.h>

namespace {

void* frames[64];
int count;

double now_ms()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

__attribute__((noinline)) int nest(int depth)
{
    if (depth == 0) {
        count = backtrace(frames, 20);
        frames[count] = nullptr;
        return count;
    }
    int n = nest(depth - 1);
    asm volatile("" ::: "memory"); // not a tail call
    return n;
}

} // namespace

int main()
{
    nest(30);
    static char text[16384];
    const double t0 = now_ms();
    orvane_symbols_format(frames, text, sizeof text);
    const double t1 = now_ms();
    orvane_symbols_format(frames, text, sizeof text);
    const double t2 = now_ms();
    printf("%s", text);
    printf("frames %d: first format %.2f ms, again %.3f ms\n", count, t1 - t0, t2 - t1);
    return 0;
}
