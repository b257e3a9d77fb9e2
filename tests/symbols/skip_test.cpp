// orvane_symbols_format_with and ORVANE_SYMBOLS_SKIP_THROW_MACHINERY on the traces of real
// throws (recorded by orvane_throwtrace): the text starts at the function that threw, numbered
// from #0, and only the leading run of raise and throw functions is left out.
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include <orvane/stacktrace/symbols.h>
#include <orvane/stacktrace/throwtrace.h>

#ifndef _MSC_VER
#include <stdexcept>
#endif

#include "check.h"
#include "noinline.h"

struct thrown {
    int value;
};

TEST_FRAME void skip_thrower(int value) { throw thrown{value}; }

TEST_FRAME void skip_rethrower(int value)
{
    try {
        skip_thrower(value);
    } catch (...) {
        throw;
    }
}

#ifndef _MSC_VER
// libstdc++'s helper throws on the caller's behalf: the caller is the thrower.
TEST_FRAME void skip_helper_caller(int value)
{
    if (value)
        std::__throw_out_of_range("skip_helper_caller");
}
#else
// The MSVC standard library's helper, called as its inline code calls it (the cross build has no
// standard library headers: the helper is found by its exported name).
TEST_FRAME void skip_helper_caller(int value)
{
    typedef void(__cdecl * helper)(const char*);
    const helper out_of_range = reinterpret_cast<helper>(reinterpret_cast<void*>(
        GetProcAddress(LoadLibraryA("msvcp140.dll"), "?_Xout_of_range@std@@YAXPEBD@Z")));
    if (value && out_of_range)
        out_of_range("skip_helper_caller");
    throw thrown{value};
}
#endif

namespace {

const size_t most_frames = 512;
const size_t not_found = ~size_t(0);

struct trace {
    const void* frames[most_frames + 1];
    size_t count;
};

// The trace that orvane_throwtrace recorded for the throw made by `throwing`; false without one.
bool trace_of(void (*throwing)(int), trace& t)
{
    t.count = 0;
    try {
        throwing(1);
    } catch (...) {
        const void* const* frames =
            static_cast<const void* const*>(orvane_stacktrace_impl_current_exception_stacktrace());
        if (!CHECK(frames != nullptr))
            return false;
        while (t.count < most_frames && frames[t.count]) {
            t.frames[t.count] = frames[t.count];
            ++t.count;
        }
    }
    t.frames[t.count] = nullptr;
    return t.count > 0;
}

size_t index_of(const void* const* frames, const char* function)
{
    for (size_t i = 0; frames[i]; ++i) {
        orvane_symbols_frame f;
        // GCC-ABI names carry their parameters ("skip_thrower(int)"), PDB names do not.
        const size_t n = strlen(function);
        if ((orvane_symbols_resolve_frame(frames[i], &f) & ORVANE_SYMBOLS_FUNCTION) &&
            strncmp(f.function, function, n) == 0 && (f.function[n] == '\0' || f.function[n] == '('))
            return i;
    }
    return not_found;
}

char expected[64 * 1024];
char seen[64 * 1024];

// With the flag, the text is exactly that of the trace cut at frames[first], numbered from
// there; flags 0 give orvane_symbols_format's text.
bool check_skip_starts_at(const void* const* frames, size_t first)
{
    orvane_symbols_format(frames + first, expected, sizeof expected);
    size_t needed = orvane_symbols_format_with(frames, ORVANE_SYMBOLS_SKIP_THROW_MACHINERY, seen, sizeof seen);
    bool ok = CHECK_EQ(expected, seen);
    ok = CHECK_EQ_U64(strlen(expected) + 1, needed) && ok;

    orvane_symbols_format(frames, expected, sizeof expected);
    orvane_symbols_format_with(frames, 0, seen, sizeof seen);
    return CHECK_EQ(expected, seen) && ok;
}

// The module of the frame, as the loader names it.
const char* module_of(const void* frame)
{
    static orvane_symbols_frame f;
    orvane_symbols_resolve_frame(frame, &f);
    return f.module;
}

bool is_cxx_runtime(const char* module)
{
    const char* runtimes[] = {"ucrtbase.dll", "vcruntime140.dll", "vcruntime140d.dll", "msvcrt.dll",
                              "libstdc++-6.dll"};
    for (const char* r : runtimes)
        if (lstrcmpiA(module, r) == 0)
            return true;
    return false;
}

// The throw of `throwing` puts `thrower` at #0 of the skipped text, after a runtime's throw
// function that was left out.
void check_throw_starts_at(void (*throwing)(int), const char* thrower)
{
    trace t;
    if (!trace_of(throwing, t))
        return;
    const size_t at = index_of(t.frames, thrower);
    if (!CHECK(at != not_found) || !CHECK(at > 0)) {
        printf("    %s in:\n", thrower);
        orvane_symbols_format(t.frames, seen, sizeof seen);
        fputs(seen, stdout);
        return;
    }
    if (!CHECK(is_cxx_runtime(module_of(t.frames[at - 1]))))
        printf("    the frame before %s lies in %s\n", thrower, module_of(t.frames[at - 1]));
    check_skip_starts_at(t.frames, at);
}

} // namespace

TEST_CASE(the_thrower_is_the_first_line)
{
    check_throw_starts_at(skip_thrower, "skip_thrower");
}

// A `throw;` keeps the original trace: the skip gives the original thrower, not the rethrower.
TEST_CASE(a_rethrow_starts_at_the_original_thrower)
{
    check_throw_starts_at(skip_rethrower, "skip_thrower");
}

TEST_CASE(a_standard_library_helper_is_left_out_with_the_throw)
{
    trace t;
    if (!trace_of(skip_helper_caller, t))
        return;
    const size_t at = index_of(t.frames, "skip_helper_caller");
    if (!CHECK(at != not_found) || !CHECK(at >= 2))
        return;
#ifndef _MSC_VER
    // The helper and __cxa_throw, both in libstdc++, precede the caller.
    CHECK_EQ("libstdc++-6.dll", module_of(t.frames[at - 1]));
    CHECK_EQ("libstdc++-6.dll", module_of(t.frames[at - 2]));
#else
    // The helper, in msvcp140, precedes the caller (the throw function before it lies in the
    // C runtime).
    CHECK_EQ("msvcp140.dll", module_of(t.frames[at - 1]));
#endif
    check_skip_starts_at(t.frames, at);
}

// Hand-made traces out of a real one: machinery further out than the first other frame stays,
// and a trace that starts with another frame loses nothing.
TEST_CASE(only_the_leading_run_is_left_out)
{
    trace t;
    if (!trace_of(skip_thrower, t))
        return;
    const size_t at = index_of(t.frames, "skip_thrower");
    if (!CHECK(at != not_found) || !CHECK(at > 0))
        return;

    // machinery, thrower, the same machinery again, the thrower's callers.
    static const void* twice[2 * most_frames + 1];
    size_t n = 0;
    for (size_t i = 0; i <= at; ++i)
        twice[n++] = t.frames[i];
    for (size_t i = 0; i < t.count && n < most_frames; ++i)
        twice[n++] = t.frames[i];
    twice[n] = nullptr;

    const void* no_module[] = {reinterpret_cast<const void*>(0x10), t.frames[0], nullptr};

    struct {
        const char* what;
        const void* const* frames;
        size_t first;
    } cases[] = {
        {"machinery after the thrower", twice, at},
        {"starts at the thrower", t.frames + at, 0},
        {"starts in no module", no_module, 0},
    };
    for (const auto& c : cases)
        if (!check_skip_starts_at(c.frames, c.first))
            printf("    case: %s\n", c.what);
}

TEST_CASE(null_and_empty_traces_give_empty_text)
{
    const void* empty[1] = {nullptr};
    const void* traces[] = {nullptr, empty};
    for (const void* frames : traces) {
        char text[8] = "xxxxxxx";
        CHECK_EQ_U64(1, orvane_symbols_format_with(frames, ORVANE_SYMBOLS_SKIP_THROW_MACHINERY, text, sizeof text));
        CHECK_EQ("", text);
    }
}
