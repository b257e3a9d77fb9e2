// GCC-ABI frames named from the library's own DWARF reader: the frame of a `v.at(i)` call
// whose throw sits in std::vector's inlined _M_range_check (release: one frame, three entries;
// debug: three frames), each entry at the line of its call, and MinGW-w64's start-up frames
// (DWARF 5) with their lines. The program also writes each of its own frames' chains, offset
// and "function<TAB>file:line" entries, for dwarf_chain_test.sh to compare with llvm-symbolizer.
#include <stdio.h>
#include <string.h>

#include <stdexcept>
#include <vector>

#include <orvane/stacktrace/symbols.h>
#include <orvane/stacktrace/throwtrace.h>

#include "check.h"
#include "noinline.h"
#include "base_name.h"

namespace {

unsigned call_line; // the line of the v.at(i) call below

const void* frames[513];

} // namespace

extern "C" TEST_FRAME int element_at(const std::vector<int>& v, size_t i)
{
    call_line = __LINE__; return v.at(i);
}

extern "C" TEST_FRAME void throw_out_of_range()
{
    std::vector<int> values(3);
    try {
        element_at(values, 7);
    } catch (const std::out_of_range&) {
        const void* const* trace =
            static_cast<const void* const*>(orvane_stacktrace_impl_current_exception_stacktrace());
        size_t n = 0;
        for (; trace && n < 512 && trace[n]; ++n)
            frames[n] = trace[n];
        frames[n] = nullptr;
    }
}

namespace {

// Writes the chains of the program's own frames, for the comparison with llvm-symbolizer.
void write_chains()
{
    orvane_symbols_frame self;
    orvane_symbols_resolve(reinterpret_cast<const void*>(&write_chains), &self);
    for (size_t i = 0; frames[i]; ++i) {
        orvane_symbols_frame chain[16];
        const size_t n = orvane_symbols_resolve_frame_chain(frames[i], chain, 16);
        if (n == 0 || strcmp(chain[0].module, self.module) != 0)
            continue;
        printf("frame 0x%llx\n", static_cast<unsigned long long>(chain[0].module_offset));
        for (size_t k = 0; k < n && k < 16; ++k)
            printf("\t%s\t%s:%u\n", chain[k].function, base_name(chain[k].file), chain[k].line);
    }
    fflush(stdout);
}

} // namespace

TEST_CASE(the_chain_of_a_vector_at_call_has_the_line_of_every_call)
{
    throw_out_of_range();
    write_chains();
    // The frame of element_at: its last entry is element_at, at the line of the call.
    bool found = false;
    for (size_t i = 0; frames[i] && !found; ++i) {
        orvane_symbols_frame chain[16];
        const size_t n = orvane_symbols_resolve_frame_chain(frames[i], chain, 16);
        if (n == 0 || n > 16 || strcmp(chain[n - 1].function, "element_at") != 0)
            continue;
        found = true;
        CHECK_EQ("dwarf_chain_mingw.cpp", base_name(chain[n - 1].file));
        CHECK_EQ_U64(call_line, chain[n - 1].line);
        orvane_symbols_frame alone;
        CHECK(orvane_symbols_resolve_frame(frames[i], &alone) & ORVANE_SYMBOLS_LINE);
        CHECK_EQ_U64(call_line, alone.line);
        // Optimised: std::vector::at and its _M_range_check inlined, each at a line of
        // stl_vector.h, the innermost first.
        if (n > 1) {
            CHECK_EQ_U64(3, n);
            CHECK(strstr(chain[0].function, "_M_range_check") != nullptr);
            CHECK(strstr(chain[1].function, "::at(") != nullptr);
            CHECK_EQ("stl_vector.h", base_name(chain[0].file));
            CHECK_EQ("stl_vector.h", base_name(chain[1].file));
            CHECK(chain[0].line != chain[1].line && chain[0].line > 0 && chain[1].line > 0);
        }
    }
    CHECK(found);
}

TEST_CASE(start_up_frames_have_lines)
{
    throw_out_of_range();
    bool found = false;
    for (size_t i = 0; frames[i]; ++i) {
        orvane_symbols_frame f;
        orvane_symbols_resolve_frame(frames[i], &f);
        if (strcmp(f.function, "__tmainCRTStartup") != 0)
            continue;
        found = true;
        CHECK_EQ("crtexe.c", base_name(f.file));
        CHECK(f.line > 0);
    }
    CHECK(found);
}
