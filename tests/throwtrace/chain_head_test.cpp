// The library's handler goes to the head of the vectored handler chain, ahead of handlers that
// were registered first, even at the head, before the library was loaded.
//
// This program does not link the library: it registers its handler, then loads it. Its
// handler switches capture off at a throw. Had it run first, the library would skip that
// throw; ahead of it, the library has already captured it.
#include <windows.h>

#include "check.h"
#include "frame_search.h"
#include "noinline.h"
#include "records.h"

namespace {

struct error { int code; };

TEST_FRAME void thrower() { throw error{7}; }
TEST_FRAME void caller() { thrower(); }

template <typename F>
F export_of(HMODULE library, const char* name)
{
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(library, name)));
}

bool* capture_switch;
int throws_seen;
bool switch_was_on;

LONG CALLBACK switch_off_at_throw(EXCEPTION_POINTERS* pointers)
{
    if (capture_switch && pointers->ExceptionRecord->ExceptionCode == records::cxx_code) {
        ++throws_seen;
        switch_was_on = *capture_switch;
        *capture_switch = false;
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

} // namespace

TEST_CASE(library_handler_runs_ahead_of_handlers_registered_before_it)
{
    PVOID first = AddVectoredExceptionHandler(1, switch_off_at_throw);
    CHECK(first != nullptr);
    HMODULE library = LoadLibraryA(ORVANE_THROWTRACE_DLL);
    if (!CHECK(library != nullptr))
        return;
    auto query = export_of<const void* (*)()>(
        library, "orvane_stacktrace_impl_current_exception_stacktrace");
    auto ref_switch = export_of<bool* (*)()>(
        library, "orvane_stacktrace_impl_ref_capture_stacktraces_at_throw");
    if (!CHECK(query && ref_switch))
        return;

    capture_switch = ref_switch();
    try {
        caller();
    } catch (const error& e) {
        CHECK_EQ_U64(7, e.code);
        CHECK(check::has_call(query(), thrower, caller));
        CHECK_EQ_U64(1, throws_seen);
        CHECK(switch_was_on);
        // The switch that handler left off is what the library reads: a nested throw, whose
        // object cannot share the live one's address, now goes uncaptured.
        try {
            caller();
        } catch (const error&) {
            CHECK(query() == nullptr);
        }
        CHECK_EQ_U64(2, throws_seen);
        CHECK(!switch_was_on);
    }
    capture_switch = nullptr;
    RemoveVectoredExceptionHandler(first);
}
