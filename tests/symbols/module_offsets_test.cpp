// orvane_symbols_format_with(..., ORVANE_SYMBOLS_MODULE_OFFSETS, ...): module+offset lines with
// the module's identity, counted from the base the loader gives, one line a frame; written from a
// handler on a thread that holds the library's lock, and while another thread is stuck inside
// the library with that lock, as in a dying process. (That the identity is the file's, and that
// the lines read back into names offline: tests/offline.)
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <orvane/stacktrace/symbols.h>

#include "capture.h"
#include "check.h"
#include "module_offsets_platform.h"

DEFINE_CAPTURE(extern "C", offsets_capture, 40)
DEFINE_CAPTURE(extern "C", offsets_other_capture, 41)

namespace {

const unsigned offsets = ORVANE_SYMBOLS_MODULE_OFFSETS;

// "#N   module+0xOFF  {" for a frame, counted from its module's base as the loader has it.
void expected_start(char (&line)[256], size_t index, const void* frame)
{
    snprintf(line, sizeof line, "#%-3zu %s+0x%llx  {", index, module_name_of(frame),
             (unsigned long long)(reinterpret_cast<uintptr_t>(frame) - module_base_of(frame)));
}

// The line of `text` at `index` (0-based), without its newline.
void line_at(const char* text, size_t index, char (&line)[512])
{
    for (size_t i = 0; i < index && text; ++i)
        text = strchr(text, '\n') ? strchr(text, '\n') + 1 : nullptr;
    size_t n = text ? strcspn(text, "\n") : 0;
    n = n < sizeof line - 1 ? n : sizeof line - 1;
    memcpy(line, text ? text : "", n);
    line[n] = 0;
}

size_t lines_in(const char* text)
{
    size_t n = 0;
    for (; *text; ++text)
        n += *text == '\n';
    return n;
}

} // namespace

TEST_CASE(each_frame_is_its_module_the_offset_from_its_base_and_the_modules_identity)
{
    captured a, b;
    offsets_capture(a);
    offsets_other_capture(b);
    const void* in_library = address_in_other_module();
    const void* frames[] = {a.frame, in_library, b.frame, reinterpret_cast<const void*>(0x10), nullptr};
    char text[2048];
    const size_t needed = orvane_symbols_format_with(frames, offsets, text, sizeof text);
    CHECK_EQ_U64(strlen(text) + 1, needed);
    CHECK_EQ_U64(4, lines_in(text));

    char identities[3][512];
    for (size_t i = 0; i < 3; ++i) {
        char expected[256], line[512];
        expected_start(expected, i, frames[i]);
        line_at(text, i, line);
        if (!CHECK(strncmp(line, expected, strlen(expected)) == 0))
            printf("    expected the line to start with \"%s\"\n    seen \"%s\"\n", expected, line);
        CHECK(line[strlen(line) - 1] == '}');
        snprintf(identities[i], sizeof identities[i], "%s", strchr(line, '{') ? strchr(line, '{') : "");
        CHECK(strncmp(identities[i], "{" OFFSETS_IDENTITY_KIND, strlen("{" OFFSETS_IDENTITY_KIND)) == 0);
    }
    // One identity per module, told apart between modules.
    CHECK_EQ(identities[0], identities[2]);
    CHECK(strcmp(identities[0], identities[1]) != 0);
    char line[512];
    line_at(text, 3, line);
    CHECK_EQ("#3   ??  0x10", line);

    // The skip leaves out no frame of the program's own.
    char skipped[2048];
    orvane_symbols_format_with(frames, offsets | ORVANE_SYMBOLS_SKIP_THROW_MACHINERY, skipped, sizeof skipped);
    CHECK_EQ(text, skipped);
}

namespace {

struct lock_scenario {
    const void** frames;   // runs onto the guarded page after two frames
    const void* copy[3];   // the same two frames, ended
    char full[2048];       // the stuck thread's call, with names
    char nested[2048];     // its handler's call, in module+offset lines, on the same thread
    char elsewhere[2048];  // another thread's, meanwhile
};

lock_scenario s;

// On the stuck thread, inside its call: the library's lock is held.
void while_stuck()
{
    orvane_symbols_format_with(s.copy, offsets, s.nested, sizeof s.nested);
}

void stuck_thread()
{
    orvane_symbols_format(s.frames, s.full, sizeof s.full);
}

void other_thread()
{
    orvane_symbols_format_with(s.copy, offsets | ORVANE_SYMBOLS_SKIP_THROW_MACHINERY, s.elsewhere,
                               sizeof s.elsewhere);
}

} // namespace

TEST_CASE(written_while_the_lock_is_held_on_this_thread_and_while_another_is_stuck_in_it)
{
    captured a, b;
    offsets_capture(a);
    offsets_other_capture(b);
    s.frames = guarded_frames(2);
    if (!CHECK(s.frames != nullptr))
        return;
    s.frames[0] = s.copy[0] = a.frame;
    s.frames[1] = s.copy[1] = b.frame;
    s.copy[2] = nullptr;
    char expected[2048], named[2048];
    orvane_symbols_format_with(s.copy, offsets, expected, sizeof expected);
    orvane_symbols_format(s.copy, named, sizeof named);

    // The first thread faults on the guarded page with the lock held, and its fault handler
    // formats, then stays until the other thread's call has returned (or given up).
    if (!CHECK(start_stuck_thread(stuck_thread, while_stuck)))
        return;
    const bool returned = run_with_time_limit(other_thread, 30);
    if (!CHECK(returned)) {
        printf("    a call in module+offset lines waited for the stuck thread\n");
        return; // the stuck thread keeps the lock: the process ends with it
    }
    release_stuck_thread();
    CHECK_EQ(expected, s.nested);
    CHECK_EQ(expected, s.elsewhere);
    // The interrupted call went on as usual.
    CHECK_EQ(named, s.full);
}
