// A program that ends by a C++ exception nobody catches, in the way its first argument names;
// the crash report test runs it as a child process and reads what it leaves.
//   crash_victim <case> [--report [FILE] | --report-offsets [FILE]] [--previous]
//   --report    turns crash reports on (to FILE as well when given)
//   --report-offsets  the same, its trace in module+offset lines for reading offline
//   --previous  installs a filter (MSVC ABI), a terminate handler and a SIGABRT handler of its
//               own first, which say on standard error that they ran
// Standard output gets "thrower thread N": the thread whose exception escapes.
#include <orvane/stacktrace/crash_report.h>

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "noinline.h"
#include "test_exception.h"
#include "victim_platform.h"

#ifdef _MSC_VER
#include <windows.h>
using terminate_function = void(__cdecl*)();
extern "C" __declspec(dllimport) terminate_function __cdecl set_terminate(terminate_function);
#else
using std::set_terminate;
#endif

namespace {

void note_thread()
{
    printf("thrower thread %lu\n", this_thread_id());
    fflush(stdout);
}

// Written after each call, so that no call becomes a jump that drops its caller's frame.
volatile int calls_returned;

} // namespace

TEST_FRAME void parse_port(const char* text)
{
    if (text[0] < '0' || text[0] > '9')
        throw config_error("port is not a number");
    calls_returned = calls_returned + 1;
}

TEST_FRAME void throw_plain_error()
{
    throw plain_error{7};
}

TEST_FRAME void no_exception_may_leave() noexcept
{
    parse_port("eighty");
    calls_returned = calls_returned + 1;
}

// Not inlined into the cleanup: Wine's MSVC runtime ends the process with exit code 1, calling
// no terminate handler, when the throw escapes the cleanup code itself.
struct closes_on_unwind {
    TEST_FRAME ~closes_on_unwind() { throw_plain_error(); }
};

TEST_FRAME void unwinds_through_a_throwing_destructor()
{
    closes_on_unwind guard;
    parse_port("eighty");
    calls_returned = calls_returned + 1;
}

// Its what() ends the program while the report asks for it, through terminate, which comes back
// into the report's handler on the reporting thread: that must pass on, not wait for itself.
TEST_FRAME void let_out_of_noexcept() noexcept
{
    throw_plain_error();
    calls_returned = calls_returned + 1;
}

struct terminating_error : std::exception {
    const char* what() const noexcept override
    {
        say("what() ends the program\n");
        let_out_of_noexcept();
        return "never";
    }
};

TEST_FRAME void throw_terminating_error()
{
    throw terminating_error();
}

// The catch block's throw; lets the exception out again, with the trace of its first throw.
TEST_FRAME void rethrow_from_catch()
{
    try {
        parse_port("eighty");
    } catch (const config_error&) {
        throw;
    }
    calls_returned = calls_returned + 1;
}

// The exception that escapes is the inner one, rethrown while the outer one is still handled
// below it.
TEST_FRAME void rethrow_inner_while_handling_outer()
{
    try {
        throw_plain_error();
    } catch (const plain_error&) {
        try {
            parse_port("eighty");
        } catch (...) {
            throw;
        }
    }
    calls_returned = calls_returned + 1;
}

struct aborts_on_unwind {
    TEST_FRAME ~aborts_on_unwind()
    {
        say("the program aborts\n");
        abort();
    }
};

// A rethrow under way, which a catch block further out takes, while the program calls abort
// itself: no crash of an exception.
TEST_FRAME void abort_while_a_rethrow_unwinds()
{
    try {
        try {
            parse_port("eighty");
        } catch (const config_error&) {
            aborts_on_unwind guard;
            throw;
        }
    } catch (...) {
        say("caught: the rethrow\n");
    }
}

namespace {

void throwing_worker()
{
    parse_port("eighty");
}

void previous_abort_handler(int) { say("previous abort handler ran\n"); }

#ifdef _MSC_VER
LPTOP_LEVEL_EXCEPTION_FILTER earlier_filter;
LONG WINAPI previous_filter(EXCEPTION_POINTERS* pointers)
{
    say("previous filter ran\n");
    return earlier_filter ? earlier_filter(pointers) : EXCEPTION_CONTINUE_SEARCH;
}
void __cdecl previous_terminate() { say("previous terminate handler ran\n"); }
#else
void previous_terminate() { say("previous terminate handler ran\n"); }
#endif

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const char* which = argv[1];
    for (int i = 2; i < argc; ++i) {
        if (strcmp(argv[i], "--previous") == 0) {
#ifdef _MSC_VER
            earlier_filter = SetUnhandledExceptionFilter(previous_filter);
#endif
            set_terminate(previous_terminate);
            signal(SIGABRT, previous_abort_handler);
        } else if (strcmp(argv[i], "--report") == 0 || strcmp(argv[i], "--report-offsets") == 0) {
            const bool offsets = strcmp(argv[i], "--report-offsets") == 0;
            const char* file = i + 1 < argc && argv[i + 1][0] != '-' ? argv[++i] : nullptr;
            if (!(offsets ? orvane_crash_report_install_with(file, ORVANE_CRASH_REPORT_MODULE_OFFSETS)
                          : orvane_crash_report_install(file)))
                return 4;
        }
    }

    if (strcmp(which, "main") == 0) {
        note_thread();
        parse_port("eighty");
    } else if (strcmp(which, "plain") == 0) {
        note_thread();
        throw_plain_error();
    } else if (strcmp(which, "worker") == 0) {
        run_threads(note_thread, throwing_worker, 1);
    } else if (strcmp(which, "two_workers") == 0) {
        // Both at the same moment.
        run_threads(note_thread, throwing_worker, 2);
    } else if (strcmp(which, "noexcept") == 0) {
        note_thread();
        try {
            no_exception_may_leave();
        } catch (...) {
            say("caught: the noexcept function let it out\n");
        }
    } else if (strcmp(which, "destructor") == 0) {
        note_thread();
        try {
            unwinds_through_a_throwing_destructor();
        } catch (...) {
            say("caught: the destructor's throw was let out\n");
        }
    } else if (strcmp(which, "rethrow") == 0) {
        note_thread();
        rethrow_from_catch();
    } else if (strcmp(which, "nested_rethrow") == 0) {
        note_thread();
        rethrow_inner_while_handling_outer();
    } else if (strcmp(which, "abort_in_rethrow") == 0) {
        abort_while_a_rethrow_unwinds();
    } else if (strcmp(which, "what_terminates") == 0) {
        note_thread();
        throw_terminating_error();
    } else {
        return 2;
    }
    say("the program went on\n");
    return 0;
}
