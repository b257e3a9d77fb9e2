// Inlined calls on Linux: orvane_symbols_resolve_frame_chain names each function inlined at a
// return address with its own line, innermost first, then the function that holds the code with
// the line of the call; the text gives a line to each; a frame without inlined calls is written
// as before. llvm-symbolizer --inlining, given the same module and offset, is the reference.
#include <dlfcn.h>
#include <link.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <orvane/stacktrace/symbols.h>

#include "check.h"
#include "noinline.h"

namespace {

TEST_FRAME const void* return_address_here()
{
    return __builtin_extract_return_addr(__builtin_return_address(0));
}

} // namespace

int inner_line, middle_line, outer_line, plain_line;

// Of external linkage: DWARF names them by their linkage names in either compiler (GCC gives an
// inlined function of an unnamed namespace its plain name only).
__attribute__((always_inline)) inline const void* chain_inner(int* line)
{
    *line = __LINE__ + 1;
    const void* at = return_address_here();
    return at;
}

__attribute__((always_inline)) inline const void* chain_middle(int* line)
{
    middle_line = __LINE__ + 1;
    const void* at = chain_inner(line);
    return at;
}

namespace {

TEST_FRAME const void* outer_caller()
{
    outer_line = __LINE__ + 1;
    const void* at = chain_middle(&inner_line);
    return at;
}

TEST_FRAME const void* plain_caller()
{
    plain_line = __LINE__ + 1;
    const void* at = return_address_here();
    return at;
}

const char* file_name(const char* path)
{
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

struct expected_entry {
    const char* function;
    int line;
};

} // namespace

TEST_CASE(each_inlined_function_has_an_entry_with_its_line)
{
    const void* at = outer_caller();
    orvane_symbols_frame frame;
    CHECK_EQ_U64(ORVANE_SYMBOLS_MODULE | ORVANE_SYMBOLS_FUNCTION | ORVANE_SYMBOLS_LINE,
                 orvane_symbols_resolve_frame(at, &frame));

    const expected_entry expected[] = {
        {"chain_inner(int*)", inner_line},
        {"chain_middle(int*)", middle_line},
        {"(anonymous namespace)::outer_caller()", outer_line},
    };
    orvane_symbols_frame chain[8];
    if (!CHECK_EQ_U64(3, orvane_symbols_resolve_frame_chain(at, chain, 8)))
        return;
    for (size_t i = 0; i < 3; ++i) {
        CHECK_EQ(expected[i].function, chain[i].function);
        CHECK_EQ("inline_chain_linux.cpp", file_name(chain[i].file));
        CHECK_EQ_U64(expected[i].line, chain[i].line);
        // The module and the offsets are the frame's.
        CHECK_EQ(at, chain[i].address);
        CHECK_EQ(frame.module, chain[i].module);
        CHECK_EQ_U64(frame.module_offset, chain[i].module_offset);
        CHECK_EQ_U64(frame.function_offset, chain[i].function_offset);
    }
    // The outermost entry names the function as the frame does.
    CHECK_EQ(frame.function, chain[2].function);

    // Less room: the innermost entries, and the length of the whole chain.
    orvane_symbols_frame one;
    CHECK_EQ_U64(3, orvane_symbols_resolve_frame_chain(at, &one, 1));
    CHECK_EQ(expected[0].function, one.function);
    CHECK_EQ_U64(3, orvane_symbols_resolve_frame_chain(at, nullptr, 0));

    // In the text, a line each with the frame's index; all but the last marked inlined.
    const void* frames[] = {plain_caller(), at, nullptr};
    char text[2048], lines[2048];
    orvane_symbols_format(frames, text, sizeof text);
    const char* module = frame.module;
    orvane_symbols_frame plain;
    orvane_symbols_resolve_frame(frames[0], &plain);
    snprintf(lines, sizeof lines,
             "#0   %s  %s  inline_chain_linux.cpp:%d\n"
             "#1   %s  %s  inline_chain_linux.cpp:%d  (inlined)\n"
             "#1   %s  %s  inline_chain_linux.cpp:%d  (inlined)\n"
             "#1   %s  %s  inline_chain_linux.cpp:%d\n",
             module, plain.function, plain_line, module, expected[0].function, expected[0].line, module,
             expected[1].function, expected[1].line, module, expected[2].function, expected[2].line);
    CHECK_EQ(lines, text);
}

TEST_CASE(a_frame_without_inlined_calls_is_one_entry_as_before)
{
    const void* at = plain_caller();
    orvane_symbols_frame frame, chain[4];
    memset(&frame, 0x5a, sizeof frame);
    memset(chain, 0x5a, sizeof chain);
    orvane_symbols_resolve_frame(at, &frame);
    CHECK_EQ_U64(1, orvane_symbols_resolve_frame_chain(at, chain, 4));
    CHECK(memcmp(&frame, &chain[0], sizeof frame) == 0);
    CHECK_EQ("(anonymous namespace)::plain_caller()", frame.function);
    CHECK_EQ_U64(plain_line, frame.line);
}

#ifdef LLVM_SYMBOLIZER
TEST_CASE(the_chain_reads_as_llvm_symbolizer_reads_it)
{
    const void* at = outer_caller();
    // The call before the return address, as an address of the file.
    Dl_info info;
    link_map* map = nullptr;
    if (!CHECK(dladdr1(at, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) && map))
        return;
    char command[8192];
    snprintf(command, sizeof command, "%s --inlining --obj=/proc/%d/exe 0x%llx", LLVM_SYMBOLIZER, int(getpid()),
             (unsigned long long)(reinterpret_cast<uintptr_t>(at) - 1 - map->l_addr));
    FILE* reference = popen(command, "r");
    if (!CHECK(reference != nullptr))
        return;
    orvane_symbols_frame chain[8];
    const size_t count = orvane_symbols_resolve_frame_chain(at, chain, 8);
    // Pairs of lines, innermost first: the function, then file:line:column.
    char function[1024], place[4096];
    size_t seen = 0;
    while (fgets(function, sizeof function, reference) && function[0] != '\n' &&
           fgets(place, sizeof place, reference)) {
        function[strcspn(function, "\n")] = '\0';
        char* column = strrchr(place, ':');
        if (column)
            *column = '\0';
        char* line = strrchr(place, ':');
        if (!CHECK(line != nullptr) || !CHECK(seen < count))
            break;
        *line++ = '\0';
        CHECK_EQ(function, chain[seen].function);
        CHECK_EQ(file_name(place), file_name(chain[seen].file));
        CHECK_EQ_U64(strtoul(line, nullptr, 10), chain[seen].line);
        ++seen;
    }
    pclose(reference);
    CHECK_EQ_U64(count, seen);
}
#endif
