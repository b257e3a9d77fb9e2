// orvane_symbols_resolve_frame_chain and the formatted text at a call made inside an inlined
// function: the inlined function at the line of the call, then the function it was inlined
// into at the line of the inlined call. The MSVC ABI's frames come from Wine 8's dbghelp
// (CodeView in the PDB), the GCC ABI's from the library's own DWARF reader.
#include <stdio.h>
#include <string.h>
#include <windows.h>

#include <orvane/stacktrace/frames.h>
#include <orvane/stacktrace/symbols.h>

#include "capture.h"
#include "check.h"
#include "base_name.h"

#if defined(__GNUC__)
#define ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define ALWAYS_INLINE __forceinline
#endif

namespace {

volatile unsigned after_call;

// The call is on one line: the line its return address should be named at.
ALWAYS_INLINE void inlined_capture(captured& c)
{
    const void* f[1] = {nullptr}; c.line = __LINE__; orvane::stacktrace::detail::this_thread_frames::collect(f, 1, 1); c.frame = f[0];
    after_call = after_call + 1;
}

} // namespace

extern "C" TEST_FRAME void calls_inlined_capture(captured& c)
{
    unsigned call_line = __LINE__; inlined_capture(c);
    c.id = call_line; // the line of the inlined call
    after_call = after_call + 1;
}

TEST_CASE(chain_at_a_call_inside_an_inlined_function)
{
    captured c;
    calls_inlined_capture(c);
    orvane_symbols_frame alone;
    CHECK(orvane_symbols_resolve_frame(c.frame, &alone) & ORVANE_SYMBOLS_FUNCTION);
    orvane_symbols_frame chain[4];
    memset(chain, 0x5a, sizeof chain);
    const size_t n = orvane_symbols_resolve_frame_chain(c.frame, chain, 4);
    if (!CHECK_EQ_U64(2, n))
        return;
    // Innermost first: the inlined function at the line of its call, then the function that
    // holds the code, named as without inline frames.
    CHECK(strstr(chain[0].function, "inlined_capture") != nullptr);
    CHECK_EQ("inline_test.cpp", base_name(chain[0].file));
    CHECK_EQ_U64(c.line, chain[0].line);
    CHECK_EQ("calls_inlined_capture", chain[1].function);
    CHECK_EQ(alone.function, chain[1].function);
    CHECK_EQ_U64(alone.line, chain[1].line);
    CHECK_EQ_U64(c.id, chain[1].line);
    for (size_t i = 0; i < n; ++i) {
        CHECK_EQ(c.frame, chain[i].address);
        CHECK_EQ(alone.module, chain[i].module);
        CHECK_EQ_U64(alone.module_offset, chain[i].module_offset);
    }
    // Asked with less room: the count of the whole chain, and only the entries that fit.
    orvane_symbols_frame one[2];
    memset(one, 0x5a, sizeof one);
    CHECK_EQ_U64(2, orvane_symbols_resolve_frame_chain(c.frame, one, 1));
    CHECK_EQ(chain[0].function, one[0].function);
    CHECK_EQ(chain[0].file, one[0].file);
    CHECK_EQ_U64(chain[0].line, one[0].line);
    CHECK_EQ_U64(0x5a, static_cast<unsigned char>(one[1].module[0]));
    CHECK_EQ_U64(2, orvane_symbols_resolve_frame_chain(c.frame, nullptr, 0));
}

TEST_CASE(formatted_chain_has_a_line_per_function)
{
    captured c;
    calls_inlined_capture(c);
    const void* trace[] = {c.frame, nullptr};
    char text[2048];
    orvane_symbols_format(trace, text, sizeof text);
    orvane_symbols_frame alone;
    orvane_symbols_resolve_frame(c.frame, &alone);
    char outer[512];
    snprintf(outer, sizeof outer, "#0   %s  calls_inlined_capture  %s:%u\n", alone.module, base_name(alone.file),
             alone.line);
    // "#0   module  inlined_capture...  inline_test.cpp:N  (inlined)\n" then the outer line.
    char inner_end[64];
    snprintf(inner_end, sizeof inner_end, "  inline_test.cpp:%u  (inlined)\n", c.line);
    const char* second = strchr(text, '\n');
    if (!CHECK(second != nullptr))
        return;
    ++second;
    CHECK(strncmp(text, "#0   ", 5) == 0);
    CHECK(strstr(text, "inlined_capture") != nullptr && strstr(text, "inlined_capture") < second);
    CHECK(size_t(second - text) > strlen(inner_end) &&
          memcmp(second - strlen(inner_end), inner_end, strlen(inner_end)) == 0);
    CHECK_EQ(outer, second);
}
