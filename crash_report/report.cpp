// The install call, the report lock and the text of a report, on every platform; where the text
// goes is report_output_<platform>.cpp.
#include <orvane/stacktrace/crash_report.h>
#include <orvane/stacktrace/symbols.h>

#include <string.h>

#include "report.h"
#include "report_output.h"

namespace orvane {
namespace crash_report {

namespace {

// Room for the header and a trace of 512 frames at about 120 bytes a line.
constexpr size_t text_size = 64 * 1024;
// Kept at the end of the text for the line that says the trace was cut.
const char cut_line[] = "  (trace cut short)\n";

char* text;       // set aside at the first install
char* file_path;  // set aside, or null
unsigned trace_flags;  // orvane_symbols_format_with's, besides the machinery skip
bool handlers_installed;

struct writer {
    char* at;
    char* end;  // room for the NUL stays beyond it
    void add(const char* s) noexcept
    {
        while (*s && at < end)
            *at++ = *s++;
    }
    void add_number(unsigned long value) noexcept
    {
        char digits[24];
        size_t n = 0;
        do {
            digits[n++] = char('0' + value % 10);
            value /= 10;
        } while (value);
        while (n && at < end)
            *at++ = digits[--n];
    }
};

} // namespace

bool begin_report() noexcept
{
    const unsigned long self = this_thread_id();
    for (;;) {
        const unsigned long owner = swap_report_owner(0, self);
        if (owner == 0)
            return true;
        if (owner == self)
            return false;
        // Another thread's report: the process ends after it, or this one follows.
        wait_a_moment();
    }
}

void end_report() noexcept
{
    swap_report_owner(this_thread_id(), 0);
}

void write_report(const facts& facts) noexcept
{
    if (!text)
        return;
    writer w{text, text + text_size - sizeof cut_line};
    static const char* const headlines[] = {
        "orvane crash report: uncaught C++ exception on thread ",
        "orvane crash report: std::terminate called with a C++ exception in flight on thread ",
        "orvane crash report: abort called by the unwinder with a C++ exception in flight on thread ",
    };
    w.add(headlines[static_cast<int>(facts.how)]);
    w.add_number(this_thread_id());
    w.add("\n  type: ");
    w.add(facts.type && facts.type[0] ? facts.type : "(not known)");
    if (facts.what) {
        w.add("\n  what: ");
        w.add(facts.what);
    }
    w.add(facts.trace ? "\n  thrown at:\n" : "\n  thrown at: (no trace recorded)\n");
    if (facts.trace) {
        const size_t room = size_t(w.end - w.at) + 1;
        const size_t needed = orvane_symbols_format_with(
            facts.trace, ORVANE_SYMBOLS_SKIP_THROW_MACHINERY | trace_flags, w.at, room);
        if (needed > room) {
            w.at += room - 1;
            // The last line is cut in the middle: end it, and say so.
            w.end = text + text_size - 1;
            w.add("\n");
            w.add(cut_line);
        } else if (needed > 0) {
            w.at += needed - 1;
        }
    }
    const size_t size = size_t(w.at - text);

    write_to_standard_error(text, size);
    if (file_path)
        append_to_file(file_path, text, size);
}

const char* without_type_keyword(const char* name) noexcept
{
    static const char* const keywords[] = {"class ", "struct ", "union ", "enum "};
    for (const char* keyword : keywords) {
        const size_t n = strlen(keyword);
        if (strncmp(name, keyword, n) == 0)
            return name + n;
    }
    return name;
}

} // namespace crash_report
} // namespace orvane

using namespace orvane::crash_report;

extern "C" bool orvane_crash_report_install(const char* path)
{
    return orvane_crash_report_install_with(path, 0);
}

extern "C" bool orvane_crash_report_install_with(const char* path, unsigned flags)
{
    char* copy = nullptr;
    if (path && path[0]) {
        const size_t size = strlen(path) + 1;
        copy = static_cast<char*>(set_aside(size));
        if (!copy)
            return false;
        memcpy(copy, path, size);
    }
    // The report lock keeps a report from reading the path while it changes. Never re-entered
    // here: the install writes no report.
    begin_report();
    bool ready = text != nullptr;
    if (!ready) {
        text = static_cast<char*>(set_aside(text_size));
        ready = text != nullptr;
    }
    ready = ready && set_aside_abi_buffers();
    if (ready) {
        if (file_path)
            give_back(file_path);
        file_path = copy;
        copy = nullptr;
        trace_flags = flags & ORVANE_CRASH_REPORT_MODULE_OFFSETS ? ORVANE_SYMBOLS_MODULE_OFFSETS : 0;
        if (!handlers_installed) {
            // The handlers stay for the rest of the process, and so must their code.
            stay_loaded();
            install_abi_handlers();
            handlers_installed = true;
        }
    }
    end_report();
    if (copy)
        give_back(copy);
    return ready;
}
