// orvane_symbols_format: the demo-style lines, and the truncation contract: the exact size
// needed, nothing written past the given size, always a NUL when size > 0.
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include <orvane/stacktrace/symbols.h>
#include <orvane/stacktrace/symbols_string.h>

#include "capture.h"
#include "check.h"
#include "late.h"

DEFINE_CAPTURE(extern "C", format_capture, 2)

namespace {

// A trace with each kind of line: function and file:line, module only, no module.
struct mixed_trace {
    const void* frames[4] = {};
    unsigned line = 0;
    const void* nosym = nullptr;
    char text[2048] = "";
    size_t needed = 0;

    mixed_trace()
    {
        captured c;
        format_capture(c);
        line = c.line;
        nosym = entry_of_nosym_dll();
        frames[0] = c.frame;
        frames[1] = nosym ? static_cast<const char*>(nosym) + 1 : reinterpret_cast<const void*>(2);
        frames[2] = reinterpret_cast<const void*>(0x10);
        needed = orvane_symbols_format(frames, text, sizeof text);
    }
};

} // namespace

TEST_CASE(one_line_a_frame_in_the_demo_style)
{
    mixed_trace t;
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, sizeof exe);
    const char* exe_name = strrchr(exe, '\\') ? strrchr(exe, '\\') + 1 : exe;
    // Without debug information DbgHelp may still name a symbol of the image (see resolve_test).
    orvane_symbols_frame nosym;
    char second[256];
    if (orvane_symbols_resolve_frame(t.frames[1], &nosym) & ORVANE_SYMBOLS_FUNCTION)
        snprintf(second, sizeof second, "%s  %s+0x%llx", SYMBOLS_NOSYM_DLL, nosym.function,
                 (unsigned long long)nosym.function_offset);
    else
        snprintf(second, sizeof second, "%s+0x%llx", SYMBOLS_NOSYM_DLL, (unsigned long long)nosym.module_offset);
    char expected[1024];
    snprintf(expected, sizeof expected,
             "#0   %s  format_capture  format_test.cpp:%u\n"
             "#1   %s\n"
             "#2   ??  0x10\n",
             exe_name, t.line, second);
    CHECK_EQ(expected, t.text);
    CHECK_EQ_U64(strlen(expected) + 1, t.needed);
}

TEST_CASE(empty_and_null_traces_give_empty_text)
{
    const void* empty[1] = {nullptr};
    const void* traces[] = {nullptr, empty};
    for (const void* trace : traces) {
        char text[8] = "xxxxxxx";
        CHECK_EQ_U64(1, orvane_symbols_format(trace, text, sizeof text));
        CHECK_EQ("", text);
        CHECK_EQ_U64(1, orvane_symbols_format(trace, nullptr, 0));
    }
}

TEST_CASE(too_small_buffers_get_the_needed_size_and_never_an_overrun)
{
    mixed_trace t;
    const size_t n = t.needed;
    const size_t sizes[] = {0, 1, 2, 7, n / 2, n - 2, n - 1, n, n + 1, n + 100};
    for (size_t size : sizes) {
        const size_t guard = 64;
        char buffer[2048 + 64];
        memset(buffer, '@', sizeof buffer);
        size_t needed = orvane_symbols_format(t.frames, size ? buffer : nullptr, size);
        if (!CHECK_EQ_U64(n, needed))
            printf("    for size %zu\n", size);
        for (size_t i = size; i < size + guard; ++i)
            if (!CHECK_EQ_U64('@', buffer[i])) {
                printf("    for size %zu, byte %zu\n", size, i);
                break;
            }
        if (size == 0)
            continue;
        // The longest prefix of the whole text that fits, then the NUL.
        const size_t kept = size < n ? size - 1 : n - 1;
        if (!CHECK_EQ_U64(kept, strlen(buffer)) || !CHECK(memcmp(buffer, t.text, kept) == 0))
            printf("    for size %zu\n", size);
    }
}

TEST_CASE(at_most_512_frames_of_an_unterminated_buffer)
{
    static const void* frames[600];
    for (const void*& f : frames)
        f = reinterpret_cast<const void*>(0x20);
    static char text[600 * 32];
    size_t needed = orvane_symbols_format(frames, text, sizeof text);
    size_t lines = 0;
    for (const char* p = text; *p; ++p)
        lines += *p == '\n';
    CHECK_EQ_U64(512, lines);
    CHECK_EQ_U64(strlen(text) + 1, needed);
    CHECK(strstr(text, "#511 ??  0x20\n") != nullptr);
}

#ifdef ORVANE_SYMBOLS_HAVE_STRING
TEST_CASE(string_helpers_match_the_c_interface)
{
    mixed_trace t;
    CHECK_EQ(t.text, orvane::symbols::format(t.frames).c_str());
    CHECK_EQ("", orvane::symbols::format(nullptr).c_str());
    CHECK_EQ("??  0x10", orvane::symbols::describe_frame(t.frames[2]).c_str());
    CHECK_EQ("", orvane::symbols::describe_frame(nullptr).c_str());
    // Longer than the helper's first guess of 1024 bytes.
    static const void* many[101];
    for (size_t i = 0; i < 100; ++i)
        many[i] = t.frames[0];
    std::string text = orvane::symbols::format(many);
    CHECK_EQ_U64(orvane_symbols_format(many, nullptr, 0) - 1, text.size());
}
#endif

// The frames below main belong to the start-up code the toolchain links in: the project's own
// runtime/ for the MSVC ABI (CodeView), MinGW-w64's crt2.o for the GCC ABI, whose DWARF 5 Wine's
// dbghelp skips, named from the image's COFF symbol table.
TEST_CASE(start_up_frames_are_named)
{
    const void* frames[64] = {};
    orvane::stacktrace::detail::this_thread_frames::collect(frames, 63, 0);
    static char text[16384];
    orvane_symbols_format(frames, text, sizeof text);
    char exe[MAX_PATH];
    GetModuleFileNameA(nullptr, exe, sizeof exe);
    const char* exe_name = strrchr(exe, '\\') ? strrchr(exe, '\\') + 1 : exe;
    char main_line[300], start_up[300];
    snprintf(main_line, sizeof main_line, "   %s  main  ", exe_name);
    const char* below = strstr(text, main_line);
    if (!CHECK(below != nullptr)) {
        printf("%s", text);
        return;
    }
    below = strchr(below, '\n');
    snprintf(start_up, sizeof start_up, "   %s  ", exe_name);
    // The next line: the same module, a function, and it is the start-up code's.
    const char* next = below ? strstr(below, start_up) : nullptr;
    const char* end = below ? strchr(below + 1, '\n') : nullptr;
    if (!CHECK(next != nullptr && end != nullptr && next < end) ||
        !CHECK(strstr(next, "CRTStartup") != nullptr && strstr(next, "CRTStartup") < end))
        printf("%s", text);
}
