// Crash reports seen from outside: crash_victim runs as a child process, each time ended by a C++
// exception that nobody catches, with reports on or off; its standard error, its exit code and
// the report file are checked. Under a sanitizer, the victim's standard error must hold no
// finding of it either.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "check.h"
#include "run_victim.h"

namespace {

size_t count_of(const char* text, const char* part)
{
    size_t n = 0;
    for (const char* at = strstr(text, part); at; at = strstr(at + 1, part))
        ++n;
    return n;
}

// The line of `text` that holds `part`, copied into line; false when there is none.
bool line_with(const char* text, const char* part, char (&line)[1024])
{
    const char* at = strstr(text, part);
    if (!at)
        return false;
    const char* begin = at;
    while (begin > text && begin[-1] != '\n')
        --begin;
    size_t n = strcspn(begin, "\r\n");
    n = n < sizeof line - 1 ? n : sizeof line - 1;
    memcpy(line, begin, n);
    line[n] = 0;
    return true;
}

// "thrower thread N" out of the victim's standard output, once per thread that said it.
unsigned long thrower_thread(const char* out, int which = 0)
{
    const char* at = out;
    for (int i = 0; at && i <= which; ++i) {
        at = strstr(at, "thrower thread ");
        if (at && i < which)
            ++at;
    }
    return at ? strtoul(at + strlen("thrower thread "), nullptr, 10) : 0;
}

bool show(bool ok, const char* what, const run_result& r)
{
    if (!ok)
        printf("  %s; the victim's standard error:\n%s\n", what, r.err);
    return ok;
}

void run(const char* args, run_result& r)
{
    run_victim(args, r);
    CHECK(show(strstr(r.err, "Sanitizer") == nullptr && strstr(r.err, "runtime error:") == nullptr,
               "a sanitizer's finding", r));
}

const char uncaught_headline[] = "orvane crash report: uncaught C++ exception on thread ";
const char in_flight_headline[] =
    "orvane crash report: std::terminate called with a C++ exception in flight on thread ";

enum class headline { uncaught, in_flight };

struct crash_case {
    const char* name;  // the victim's first argument
    headline kind;
    const char* type;      // the type line's text
    const char* what;      // the what line's text, or null for none
    const char* thrower;   // the function that threw, as the trace names it
};

#ifdef _MSC_VER
// The exception that escapes a destructor has no record at hand inside terminate.
const char destructor_type[] = "(not known)";
// Wine's MSVC runtime lets an exception out of a noexcept function as if no catch block were
// above it: the unhandled-exception filter sees it.
constexpr headline noexcept_headline = headline::uncaught;
#else
const char destructor_type[] = "plain_error";
constexpr headline noexcept_headline = headline::in_flight;
#endif

const crash_case crash_cases[] = {
    {"main", headline::uncaught, "config_error", "port is not a number", "parse_port"},
    {"worker", headline::uncaught, "config_error", "port is not a number", "parse_port"},
    {"plain", headline::uncaught, "plain_error", nullptr, "throw_plain_error"},
    {"noexcept", noexcept_headline, "config_error", "port is not a number", "parse_port"},
    {"destructor", headline::in_flight, destructor_type, nullptr, "throw_plain_error"},
    // MinGW-w64's libgcc ends an escaping rethrow by abort, not terminate.
    {"rethrow", headline::uncaught, "config_error", "port is not a number", "parse_port"},
    {"nested_rethrow", headline::uncaught, "config_error", "port is not a number", "parse_port"},
};

// One report, for the thread that threw, naming the type, the message and the thrower.
void check_report(const crash_case& c, const run_result& r)
{
    CHECK(show(count_of(r.err, "orvane crash report:") == 1, "not exactly one report", r));
    char expected[256];
    char line[1024];
    const unsigned long thread = thrower_thread(r.out);
    const char* headlines[] = {uncaught_headline, in_flight_headline};
    bool headline_found = false;
    for (int k = 0; k < 2; ++k) {
        if ((k == 0 && c.kind == headline::in_flight) || (k == 1 && c.kind == headline::uncaught))
            continue;
        snprintf(expected, sizeof expected, "%s%lu\n", headlines[k], thread);
        headline_found = headline_found || strstr(r.err, expected) != nullptr;
    }
    CHECK(show(thread != 0 && headline_found, "no headline for the thrower's thread", r));
    snprintf(expected, sizeof expected, "\n  type: %s\n", c.type);
    CHECK(show(strstr(r.err, expected) != nullptr, "type line", r));
    if (c.what) {
        snprintf(expected, sizeof expected, "\n  what: %s\n", c.what);
        CHECK(show(strstr(r.err, expected) != nullptr, "what line", r));
    } else {
        CHECK(show(strstr(r.err, "  what:") == nullptr, "a what line for no std::exception", r));
    }
    CHECK(show(strstr(r.err, "\n  thrown at:\n") != nullptr, "no trace", r));
    snprintf(expected, sizeof expected, "  %s", c.thrower);
    const bool named = line_with(r.err, expected, line);
    CHECK(show(named, "the thrower is not named", r));
#ifdef VICTIM_HAS_LINES
    if (named)
        CHECK(show(strstr(line, "crash_victim.cpp:") != nullptr, "no file:line for the thrower", r));
#endif
    CHECK(strstr(r.err, "the program went on") == nullptr);
    CHECK(strstr(r.err, "caught:") == nullptr);
}

run_result result;
run_result other;

} // namespace

TEST_CASE(each_way_out_gives_one_report_and_the_exit_code_it_had_without)
{
    for (const crash_case& c : crash_cases) {
        printf("  %s\n", c.name);
        char args[256];
        snprintf(args, sizeof args, "%s --report", c.name);
        run(args, result);
        CHECK(result.finished);
        CHECK_EQ_U64(abort_exit_code, result.exit_code);
        check_report(c, result);

        run(c.name, other);
        CHECK(other.finished);
        CHECK_EQ_U64(result.exit_code, other.exit_code);
        CHECK(show(strstr(other.err, "orvane crash report") == nullptr, "a report while off", other));
    }
}

TEST_CASE(report_is_appended_to_the_file_as_written_to_standard_error)
{
    const char* path = temp_path("report.txt");
    write_file(path, "an earlier line\n");
    char args[512];
    snprintf(args, sizeof args, "main --report \"%s\"", path);
    run(args, result);
    static char file[output_size];
    read_file(path, file, sizeof file);
    remove_file(path);
    CHECK_EQ_U64(abort_exit_code, result.exit_code);
    const char* report = file + strlen("an earlier line\n");
    CHECK(strncmp(file, "an earlier line\n", strlen("an earlier line\n")) == 0);
    CHECK(strncmp(report, uncaught_headline, strlen(uncaught_headline)) == 0);
    CHECK(strstr(report, "  what: port is not a number\n") != nullptr);
    CHECK(show(strstr(result.err, report) != nullptr, "the file differs from standard error", result));
    CHECK_EQ_U64(1, count_of(file, "orvane crash report:"));
}

// Handlers installed before the report's still run, after it.
TEST_CASE(previous_handlers_run_after_the_report)
{
    struct {
        const char* args;
        const char* after[3];  // what the earlier handlers say, in order
    } cases[] = {
#ifdef _MSC_VER
        {"main --previous --report",
         {"previous filter ran\n", "previous terminate handler ran\n", "previous abort handler ran\n"}},
#else
        {"main --previous --report", {"previous terminate handler ran\n", "previous abort handler ran\n"}},
#endif
        {"destructor --previous --report", {"previous terminate handler ran\n", "previous abort handler ran\n"}},
        // On MinGW-w64 no terminate handler runs for it: the report's SIGABRT handler passes on.
        {"rethrow --previous --report", {"previous abort handler ran\n"}},
    };
    for (const auto& c : cases) {
        printf("  %s\n", c.args);
        run(c.args, result);
        CHECK_EQ_U64(abort_exit_code, result.exit_code);
        CHECK_EQ_U64(1, count_of(result.err, "orvane crash report:"));
        const char* at = strstr(result.err, "orvane crash report:");
        for (const char* said : c.after) {
            if (!said)
                continue;
            const char* next = at ? strstr(at, said) : nullptr;
            CHECK(show(next != nullptr, said, result));
            CHECK_EQ_U64(1, count_of(result.err, said));
            at = next;
        }
    }
}

// The program's own abort, called while a rethrow unwinds to the catch block that takes it: no
// report, and the exit code it has without.
TEST_CASE(the_programs_own_abort_during_a_rethrow_is_not_reported)
{
    run("abort_in_rethrow --report", result);
    CHECK(result.finished);
    CHECK_EQ_U64(abort_exit_code, result.exit_code);
    CHECK(show(strstr(result.err, "the program aborts") != nullptr, "the destructor did not abort", result));
    CHECK(show(strstr(result.err, "orvane crash report") == nullptr, "a report", result));
}

// Two workers' exceptions escape at the same moment: each report that is written is whole, its
// lines together under its headline, for one of the two threads.
TEST_CASE(reports_of_two_threads_at_once_do_not_interleave)
{
    run("two_workers --report", result);
    CHECK_EQ_U64(abort_exit_code, result.exit_code);
    const unsigned long threads[2] = {thrower_thread(result.out, 0), thrower_thread(result.out, 1)};
    const size_t reports = count_of(result.err, "orvane crash report:");
    CHECK(show(reports == 1 || reports == 2, "one or two reports", result));
    for (const char* at = strstr(result.err, uncaught_headline); at; at = strstr(at + 1, uncaught_headline)) {
        const unsigned long thread = strtoul(at + strlen(uncaught_headline), nullptr, 10);
        CHECK(thread != 0 && (thread == threads[0] || thread == threads[1]));
        const char* type = strchr(at, '\n');
        CHECK(show(type && strncmp(type, "\n  type: config_error\n  what: port is not a number\n  thrown at:\n",
                                   strlen("\n  type: config_error\n  what: port is not a number\n  thrown at:\n")) == 0,
                   "the report's lines are not together", result));
    }
}

// A crash inside the report comes back into the report's handler on the same thread: it passes
// on at once, and the program ends as it would have, not waiting for itself.
TEST_CASE(crash_during_the_report_passes_on_without_waiting)
{
    run("what_terminates --report", result);
    CHECK(result.finished);
    CHECK_EQ_U64(abort_exit_code, result.exit_code);
    CHECK(show(strstr(result.err, "what() ends the program") != nullptr, "what() was not asked", result));
    CHECK(strstr(result.err, "  what: never") == nullptr);
}

// Asked for module+offset lines, the report's trace has no names, only each frame's module,
// offset and the module's identity; the rest of the report and the exit code are as without.
// (tools/orvane-symbolize turns these lines back into names: tests/offline.)
TEST_CASE(report_in_module_offsets_mode_names_no_function)
{
    run("main --report-offsets", result);
    CHECK_EQ_U64(abort_exit_code, result.exit_code);
    CHECK_EQ_U64(1, count_of(result.err, "orvane crash report:"));
    CHECK(strstr(result.err, "\n  type: config_error\n  what: port is not a number\n  thrown at:\n") != nullptr);
    const char* trace = strstr(result.err, "thrown at:\n");
    if (!CHECK(trace != nullptr))
        return;
    trace += strlen("thrown at:\n");
    const char first[] = "#0   " CRASH_VICTIM_EXE "+0x";
#ifdef _WIN32
    const char identity[] = "  {pe ";
#else
    const char identity[] = "  {elf";
#endif
    CHECK(show(strncmp(trace, first, strlen(first)) == 0, "#0 is not the victim's module+offset", result));
    size_t lines = 0;
    for (const char* line = trace; *line == '#'; line = strchr(line, '\n') + 1) {
        char text[1024];
        size_t n = strcspn(line, "\r\n");
        n = n < sizeof text - 1 ? n : sizeof text - 1;
        memcpy(text, line, n);
        text[n] = 0;
        // "#N   module+0xOFF  {identity}", or "#N   ??  0xADDR" for an address in no module.
        const bool module_line = strstr(text, "+0x") && strstr(text, identity) && text[n - 1] == '}';
        if (!CHECK(module_line || strstr(text, "  ??  0x")))
            printf("    %s\n", text);
        CHECK(strstr(text, "parse_port") == nullptr);
        ++lines;
        if (!strchr(line, '\n'))
            break;
    }
    CHECK(lines >= 2);
}
