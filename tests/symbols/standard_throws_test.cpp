// ORVANE_SYMBOLS_SKIP_THROW_MACHINERY on the standard library's own throws (GCC ABI: MinGW-w64
// and Linux): the text starts at the code that used the standard library, whatever libstdc++
// frames lie before it: its throw helpers, the parts of them split off without a symbol of their
// own (std::vector::at's throw sits in the ".cold" part of std::__throw_out_of_range_fmt on
// Debian 12), and its own functions that called them (std::string::substr is compiled into
// libstdc++).
#include <stdio.h>
#include <string.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <orvane/stacktrace/symbols.h>
#include <orvane/stacktrace/throwtrace.h>

#include "check.h"
#include "frame_search.h"
#include "noinline.h"

TEST_FRAME int vector_at_caller(size_t index)
{
    std::vector<int> values(3);
    return values.at(index);
}

TEST_FRAME size_t substr_caller(size_t from)
{
    std::string text("abc");
    return text.substr(from).size();
}

TEST_FRAME int stoi_caller(const char* text)
{
    return std::stoi(text);
}

TEST_FRAME int map_at_caller(int key)
{
    std::map<int, int> values{{1, 2}};
    return values.at(key);
}

namespace {

const size_t most_frames = 512;
const size_t not_found = ~size_t(0);
const void* frames[most_frames + 1];
char skipped[64 * 1024];
char expected[64 * 1024];

// The trace recorded for the exception that `call` lets out; false without one.
template <typename Call>
bool trace_of(Call call)
{
    frames[0] = nullptr;
    try {
        call();
    } catch (const std::exception&) {
        const void* const* trace =
            static_cast<const void* const*>(orvane_stacktrace_impl_current_exception_stacktrace());
        if (!CHECK(trace != nullptr))
            return false;
        size_t n = 0;
        for (; n < most_frames && trace[n]; ++n)
            frames[n] = trace[n];
        frames[n] = nullptr;
    }
    return frames[0] != nullptr;
}

orvane_symbols_frame frame_at(size_t i)
{
    orvane_symbols_frame f;
    orvane_symbols_resolve_frame(frames[i], &f);
    return f;
}

// The first frame whose module is `module`.
size_t first_in_module(const char* module)
{
    for (size_t i = 0; frames[i]; ++i)
        if (strcmp(frame_at(i).module, module) == 0)
            return i;
    return not_found;
}

bool is_cxx_runtime(const char* module)
{
    return strcmp(module, "libstdc++-6.dll") == 0 || strncmp(module, "libstdc++.so", 12) == 0;
}

// The skipped text starts at the first frame of the program, after a frame of libstdc++'s, and
// reaches the caller through the program's frames only (the standard library's inline code,
// instantiated in the program, where it is not inlined).
template <typename Call, typename Caller>
void check_starts_at_the_user(Call call, Caller* caller, const char* name)
{
    if (!trace_of(call))
        return;
    orvane_symbols_frame program;
    orvane_symbols_resolve(check::function_start(reinterpret_cast<const void*>(caller)), &program);
    const size_t first = first_in_module(program.module);
    const size_t at = check::frame_index(frames, caller);
    bool ok = CHECK(first != not_found && at != check::no_frame && first > 0 && first <= at);
    if (ok) {
        ok = CHECK(is_cxx_runtime(frame_at(first - 1).module));
        for (size_t i = first; i < at; ++i)
            ok = CHECK_EQ(program.module, frame_at(i).module) && ok;
        orvane_symbols_format(frames + first, expected, sizeof expected);
        orvane_symbols_format_with(frames, ORVANE_SYMBOLS_SKIP_THROW_MACHINERY, skipped, sizeof skipped);
        ok = CHECK_EQ(expected, skipped) && ok;
    }
    if (!ok) {
        orvane_symbols_format(frames, expected, sizeof expected);
        printf("    %s, the whole trace:\n%s", name, expected);
    }
}

} // namespace

TEST_CASE(the_standard_librarys_throws_start_at_their_user)
{
    check_starts_at_the_user([] { vector_at_caller(7); }, vector_at_caller, "vector_at_caller");
    check_starts_at_the_user([] { substr_caller(9); }, substr_caller, "substr_caller");
    check_starts_at_the_user([] { stoi_caller("not a number"); }, stoi_caller, "stoi_caller");
    check_starts_at_the_user([] { map_at_caller(5); }, map_at_caller, "map_at_caller");
}
