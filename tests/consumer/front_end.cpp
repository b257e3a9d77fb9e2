// The C++ front end as someone else's program uses it: a trace that owns its frames, taken in a
// catch block and kept past later throws, empty outside one, its thrower's entry named with
// file:line, and its text, through to_string, operator<< and the formatters, the text of
// orvane_symbols_format. Built with debug information in every configuration: it reads lines.
// ./run test builds it with libc++ too (libc++abi and LLVM's unwinder): the same checks hold.
#include <orvane/stacktrace/trace_text.h>
#ifdef CONSUMER_WITH_FMT
#include <orvane/stacktrace/trace_fmt.h>
#endif

#include <stdio.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "loaded_modules.h"

#ifdef _MSC_VER
#include <intrin.h>
#define NOINLINE __declspec(noinline)
#define RETURN_ADDRESS() _ReturnAddress()
#else
#define NOINLINE __attribute__((noinline))
#define RETURN_ADDRESS() __builtin_return_address(0)
#endif

namespace {

using orvane::stacktrace::trace;
using orvane::stacktrace::trace_entry;

bool ok = true;

void check(bool passed, const char* what)
{
    if (!passed) {
        printf("front_end: FAILED: %s\n", what);
        ok = false;
    }
}

void check_text(const std::string& expected, const std::string& seen, const char* what)
{
    if (expected != seen) {
        printf("front_end: FAILED: %s\n  expected:\n%s\n  seen:\n%s\n", what, expected.c_str(), seen.c_str());
        ok = false;
    }
}

struct failure {
    int code;
};

// Written after each call, so that no call becomes a jump that would drop its caller's frame.
volatile int returned;

NOINLINE void thrower()
{
    throw failure{7};
}
const unsigned thrower_line = __LINE__ - 2;

NOINLINE void caller()
{
    thrower();
    returned = returned + 1;
}

NOINLINE void other_thrower(int code)
{
    throw failure{code};
}

NOINLINE const void* return_address()
{
    return RETURN_ADDRESS();
}

NOINLINE const void* named_call_site()
{
    const void* site = return_address();
    returned = returned + 1;
    return site;
}
const unsigned named_call_line = __LINE__ - 4;

NOINLINE trace taken_here(trace::size_type skip)
{
    trace now = trace::current(skip);
    returned = returned + 1;
    return now;
}
const unsigned taken_here_line = __LINE__ - 4;

NOINLINE trace taken_below(trace::size_type skip)
{
    trace now = taken_here(skip);
    returned = returned + 1;
    return now;
}

// The text orvane_symbols_format (or with flags, orvane_symbols_format_with) writes for a frame
// buffer.
std::string c_text(const void* frames, unsigned flags = 0)
{
    static char text[65536];
    if (flags)
        orvane_symbols_format_with(frames, flags, text, sizeof text);
    else
        orvane_symbols_format(frames, text, sizeof text);
    return text;
}

bool ends_with(const std::string& s, const std::string& end)
{
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// The entry's description and its file:line, as the trace text writes them on the entry's line.
void check_named(const trace_entry& entry, const char* function, unsigned line)
{
    const std::string description = entry.description();
    const std::string file = entry.source_file();
    printf("front_end: %s at %s:%u\n", description.c_str(), file.c_str(), entry.source_line());
    check(description.find(function) != std::string::npos, "the entry's description names its function");
    check(ends_with(file, "front_end.cpp"), "the entry's source file is this file");
    check(entry.source_line() == line, "the entry's source line is the call's");
    const std::string base = file.substr(file.find_last_of("/\\") + 1);
    const std::string expected_part = "  " + description + "  " + base + ":" + std::to_string(line);
    check(to_string(entry).find(expected_part) != std::string::npos, "the entry's text names it as its description does");
}

// current(): the first entry is the call in the function that asks, named with its line; skip
// drops from there; max_depth bounds the count.
void check_current()
{
    const trace here = taken_below(0);
    check(here.size() >= 2 && function_of(here[0].native_handle()) == start_of(reinterpret_cast<void (*)()>(&taken_here)) &&
              function_of(here[1].native_handle()) == start_of(reinterpret_cast<void (*)()>(&taken_below)),
          "current() starts at its caller, then the caller's caller");
    if (!here.empty())
        check_named(here[0], "taken_here", taken_here_line);
    const trace skipped = taken_below(1);
    check(!skipped.empty() && function_of(skipped[0].native_handle()) == start_of(reinterpret_cast<void (*)()>(&taken_below)),
          "current(1) starts one frame further out");
    check(trace::current(0, 1).size() == 1, "current() keeps at most max_depth frames");
    check(trace::current(0, 0).empty() && trace::current(100000).empty(), "current() with nothing to keep is empty");
}

// The text of an entry or a trace through every way the front end gives it.
template <class T>
void check_every_text(const std::string& expected, const T& value, const char* what)
{
    check_text(expected, to_string(value), what);
    std::ostringstream stream;
    stream << value;
    check_text(expected, stream.str(), "operator<< writes to_string's text");
#ifdef CONSUMER_WITH_FMT
    check_text(expected, fmt::format("{}", value), "fmt::format writes to_string's text");
#endif
#ifdef __cpp_lib_format
    check_text(expected, std::format("{}", value), "std::format writes to_string's text");
#endif
}

std::vector<const void*> handles_of(const trace& frames)
{
    std::vector<const void*> handles;
    for (const trace_entry& entry : frames)
        handles.push_back(entry.native_handle());
    return handles;
}

void check_kept_trace()
{
    check(trace::from_current_exception().empty(), "no trace before any catch block");
    trace kept;
    const void* library_buffer = nullptr;
    std::string text_in_catch, text_from_thrower;
    std::vector<const void*> handles_in_catch;
    try {
        caller();
    } catch (const failure& caught) {
        library_buffer = orvane_stacktrace_impl_current_exception_stacktrace();
        kept = trace::from_current_exception();
        text_in_catch = c_text(library_buffer);
        text_from_thrower = c_text(library_buffer, ORVANE_SYMBOLS_SKIP_THROW_MACHINERY);
        handles_in_catch = handles_of(kept);
#ifdef __linux__
        // The thrown object's trace, as a terminate handler asks with what an exception_ptr holds.
        check(trace::from_uncaught_exception(&caught) == kept, "the uncaught query by object gives the same frames");
#else
        (void)caught;
#endif
    }
    check(trace::from_current_exception().empty(), "no trace after the catch block");
    check(trace::from_uncaught_exception().empty(), "no uncaught trace with no throw under way");
    check(!kept.empty(), "a trace in the catch block");
    check_text(text_in_catch, to_string(kept), "the copy's text is orvane_symbols_format's for the library's buffer");
    check_text(text_from_thrower, to_string(kept, ORVANE_SYMBOLS_SKIP_THROW_MACHINERY),
               "the copy's text from the thrower on is orvane_symbols_format_with's");

    // Throws at the depth of the first one reuse or free its buffer; the copy stays as it was.
    trace other;
    for (int i = 0; i < 3; ++i) {
        try {
            other_thrower(i);
        } catch (const failure&) {
            other = trace::from_current_exception();
        }
    }
    check(!other.empty() && other != kept, "the later throws have traces of their own");
    check(handles_of(kept) == handles_in_catch, "the copy keeps its frames past later throws");
    check_every_text(text_in_catch, kept, "the copy's text after later throws");

    // The thrower and its caller, found by function; then the thrower's entry by name.
    size_t thrower_at = kept.size();
    for (size_t i = 0; i < kept.size(); ++i)
        if (function_of(kept[i].native_handle()) == start_of(thrower)) {
            thrower_at = i;
            break;
        }
    check(thrower_at + 1 < kept.size() && function_of(kept[thrower_at + 1].native_handle()) ==
                                              start_of(caller),
          "the trace holds the thrower, then its caller");
    if (thrower_at < kept.size()) {
        check_named(kept.at(thrower_at), "thrower", thrower_line);
        check_every_text(to_string(kept[thrower_at]), kept[thrower_at], "the thrower's entry");
    }

    const trace copy = kept;
    check(copy == kept && copy.size() == kept.size() && *copy.rbegin() == kept[kept.size() - 1],
          "a copy holds the same frames");
    bool threw = false;
    try {
        kept.at(kept.size());
    } catch (const std::out_of_range&) {
        threw = true;
    }
    check(threw, "at() past the end throws std::out_of_range");
}

} // namespace

int main()
{
    check_kept_trace();
    check_current();

    const trace_entry site(named_call_site());
    check(static_cast<bool>(site), "an entry made from a return address");
    check_named(site, "named_call_site", named_call_line);
    check_every_text(orvane::symbols::describe_frame(site.native_handle()), site, "an entry's text");

    check_every_text("", trace(), "an empty trace's text");
    check_text(c_text(nullptr), to_string(trace()), "an empty trace writes what a null buffer does");
    check(trace_entry().description().empty() && trace_entry().source_file().empty() &&
              trace_entry().source_line() == 0,
          "a null entry names nothing");

    printf("front_end: %s\n", ok ? "ok" : "FAILED");
    return ok ? 0 : 1;
}
