#include "libbacktrace_reference.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <backtrace.h>
#include <cxxabi.h>

namespace bench {
namespace {

struct writer {
    char* text;
    size_t size;
    size_t used;
    size_t frame;
    bool named;

    void line(const char* function, const char* file, int number)
    {
        int status = -1;
        char* readable = function ? abi::__cxa_demangle(function, nullptr, nullptr, &status) : nullptr;
        const char* name = status == 0 && readable ? readable : function ? function : "??";
        const size_t room = used < size ? size - used : 0;
        int n = file ? snprintf(text + used, room, "#%-3zu %s  %s:%d\n", frame, name, file, number)
                     : snprintf(text + used, room, "#%-3zu %s\n", frame, name);
        free(readable);
        if (n > 0)
            used += size_t(n);
    }
};

// An object without debug information is reported here; the symbol table still names it.
void on_error(void*, const char*, int) {}

// Called for each function of the inline chain, innermost first.
int on_line(void* data, uintptr_t, const char* file, int number, const char* function)
{
    writer& w = *static_cast<writer*>(data);
    if (!function)
        return 0;
    w.named = true;
    w.line(function, file, number);
    return 0;
}

void on_symbol(void* data, uintptr_t, const char* name, uintptr_t, uintptr_t)
{
    static_cast<writer*>(data)->line(name, nullptr, 0);
}

backtrace_state* state()
{
    // Thread-safe, as libstdc++ makes it.
    static backtrace_state* s = backtrace_create_state(nullptr, 1, on_error, nullptr);
    return s;
}

} // namespace

size_t libbacktrace_format(const void* const* frames, char* text, size_t size)
{
    backtrace_state* s = state();
    if (!s)
        return 0;
    writer w = {text, size, 0, 0, false};
    for (; frames[w.frame]; ++w.frame) {
        // The call before the return address, as libbacktrace's own walk hands it over.
        const uintptr_t pc = reinterpret_cast<uintptr_t>(frames[w.frame]) - 1;
        w.named = false;
        backtrace_pcinfo(s, pc, on_line, on_error, &w);
        if (!w.named)
            backtrace_syminfo(s, pc, on_symbol, on_error, &w);
    }
    if (size)
        text[w.used < size ? w.used : size - 1] = '\0';
    return w.used + 1;
}

} // namespace bench
