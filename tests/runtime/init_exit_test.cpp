// A LoadLibrary'd DLL: static initialisers at load, the exit list at FreeLibrary.
#include <windows.h>

#include "check.h"
#include "probe.h"

// Where the DLLs whose load fails record: they find it among the program's exports.
extern "C" __declspec(dllexport) event_log refusal_log;
event_log refusal_log;

namespace {

probe p;
char text[512];

TEST_CASE(initialisers_run_in_definition_order_before_dll_main)
{
    if (!load_probe(p))
        return;
    // C initialisers first, then the C++ ones in definition order, then DllMain: all on the
    // loading thread, inside LoadLibrary.
    CHECK_EQ("c-init ctor1 ctor2 ctor3 attach", describe(p.log, 0, any_thread, text, sizeof text));
    CHECK_EQ("c-init ctor1 ctor2 ctor3 attach",
             describe(p.log, 0, GetCurrentThreadId(), text, sizeof text));
    CHECK_EQ_U64(0, p.atexit_result());
    CHECK(unload_probe(p));
}

TEST_CASE(exit_list_runs_at_the_last_free_library_newest_first)
{
    // Twice: a DLL loaded again after it was unloaded starts with a fresh exit list.
    for (int round = 0; round < 2; ++round) {
        if (!load_probe(p))
            return;
        HMODULE again = LoadLibraryA(ORVANE_PROBE_DLL);
        CHECK_EQ(static_cast<const void*>(p.module), static_cast<const void*>(again));
        FreeLibrary(again);
        // Still loaded: nothing of the exit list may have run.
        LONG loaded = p.log.count;
        CHECK_EQ("", describe(p.log, loaded, any_thread, text, sizeof text));
        CHECK(GetModuleHandleA(ORVANE_PROBE_DLL) != nullptr);

        CHECK(unload_probe(p));
        // DllMain sees the detach while the static objects still live; then the exit list runs,
        // newest registration first, each entry once: the handler was registered between
        // objects 1 and 2.
        CHECK_EQ("detach dtor3 dtor2 atexit dtor1", describe(p.log, loaded, any_thread, text, sizeof text));
    }
}

TEST_CASE(a_refused_attach_fails_the_load_and_cleans_up)
{
    struct {
        const char* dll;
        const char* expected;
    } const cases[] = {
        // The runtime's own attach failed: DllMain never saw an attach, so it must not see the
        // detach the loader sends after a failed one either.
        {ORVANE_REFUSE_C_INIT_DLL, "c-init"},
        // DllMain refused: it is told about the detach, and the objects already constructed
        // are destroyed before the image goes away.
        {ORVANE_REFUSE_DLL_MAIN_DLL, "c-init ctor1 attach detach dtor1"},
    };
    for (const auto& c : cases) {
        refusal_log.count = 0;
        SetLastError(0);
        HMODULE module = LoadLibraryA(c.dll);
        CHECK_EQ(static_cast<const void*>(nullptr), static_cast<const void*>(module));
        CHECK_EQ_U64(ERROR_DLL_INIT_FAILED, GetLastError());
        CHECK_EQ(static_cast<const void*>(nullptr), static_cast<const void*>(GetModuleHandleA(c.dll)));
        CHECK_EQ(c.expected, describe(refusal_log, 0, any_thread, text, sizeof text));
    }
}

} // namespace
