// Eight threads symbolise different traces at once, starting from a process in which nothing
// has used DbgHelp yet (the set-up and the first loads race too) and reaching a DLL that
// DbgHelp learns of only then: each gets the same text as one thread alone.
#include <stdio.h>
#include <string.h>

#include <orvane/stacktrace/symbols.h>

#include "capture.h"
#include "check.h"
#include "late.h"
#include "threads.h"

DEFINE_CAPTURE(static, capture_0, 10)
DEFINE_CAPTURE(static, capture_1, 11)
DEFINE_CAPTURE(static, capture_2, 12)
DEFINE_CAPTURE(static, capture_3, 13)
DEFINE_CAPTURE(static, capture_4, 14)
DEFINE_CAPTURE(static, capture_5, 15)
DEFINE_CAPTURE(static, capture_6, 16)
DEFINE_CAPTURE(static, capture_7, 17)

namespace {

const unsigned thread_count = 8;
const unsigned rounds = 40;

struct job {
    const void* frames[6];
    const char* first_function;
    char first_text[4096];
    unsigned differing_rounds;
    unsigned wrong_names;
};

void symbolise(job& j)
{
    char text[4096];
    for (unsigned r = 0; r < rounds; ++r) {
        orvane_symbols_format(j.frames, r ? text : j.first_text, sizeof text);
        if (r && strcmp(text, j.first_text) != 0)
            ++j.differing_rounds;
        orvane_symbols_frame f;
        if (!(orvane_symbols_resolve_frame(j.frames[0], &f) & ORVANE_SYMBOLS_LINE) ||
            !strstr(f.function, j.first_function))
            ++j.wrong_names;
    }
}

} // namespace

TEST_CASE(eight_threads_get_what_one_thread_gets)
{
    void (*const captures[thread_count])(captured&) = {capture_0, capture_1, capture_2, capture_3,
                                                       capture_4, capture_5, capture_6, capture_7};
    const char* names[thread_count] = {"capture_0", "capture_1", "capture_2", "capture_3",
                                       "capture_4", "capture_5", "capture_6", "capture_7"};
    captured at[thread_count];
    for (unsigned i = 0; i < thread_count; ++i)
        captures[i](at[i]);
    captured late;
    if (!capture_in_late_dll(late))
        return;

    static job jobs[thread_count];
    for (unsigned i = 0; i < thread_count; ++i) {
        jobs[i] = job{{at[i].frame, at[(i + 1) % thread_count].frame, late.frame,
                       at[(i + 5) % thread_count].frame, reinterpret_cast<const void*>(0x30), nullptr},
                      names[i], "", 0, 0};
    }
    check::run_on_threads(symbolise, jobs, thread_count);

    for (unsigned i = 0; i < thread_count; ++i) {
        char alone[4096];
        orvane_symbols_format(jobs[i].frames, alone, sizeof alone);
        bool same = CHECK_EQ(alone, jobs[i].first_text);
        same = CHECK_EQ_U64(0, jobs[i].differing_rounds) && same;
        same = CHECK_EQ_U64(0, jobs[i].wrong_names) && same;
        if (!same)
            printf("    thread %u\n", i);
        // Every line of the known frames is fully resolved.
        char expected_line[64];
        snprintf(expected_line, sizeof expected_line, "  %s  threads_test.cpp:%u\n", names[i], at[i].line);
        CHECK(strstr(alone, expected_line) != nullptr);
        CHECK(strstr(alone, "  late_capture  late_dll.cpp:") != nullptr);
    }
}
