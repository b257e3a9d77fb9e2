// A /MDd host keeps the exception it handles in vcruntime140d.dll, apart from vcruntime140.dll:
// the library asks both, whichever was loaded first, and gives the debug runtime back at unload.
// A stand-in of that name (Wine has no debug runtime) says which record its catch block handles
// and how many of its exceptions unwind; the library's own C++ code runs on the release one.
#include <string.h>
#include <windows.h>

#include "check.h"
#include "frame_search.h"
#include "noinline.h"

using check::has_call;

namespace {

struct error { int id; };
TEST_FRAME void throw_a() { throw error{1}; }
TEST_FRAME void call_a() { throw_a(); }
TEST_FRAME void throw_b() { throw error{2}; }
TEST_FRAME void call_b() { throw_b(); }

// A's object lives in its thrower's frame (MSVC ABI) and the stand-in goes on naming it after
// the real catch block ended: thrown deeper than B ever is, no B can take its address, as no
// object could while a real catch block still handled A.
TEST_FRAME void call_a_deeper()
{
    volatile char room[512];
    room[0] = 0;
    call_a();
    room[1] = room[0];
}

using query_fn = const void* (*)();
using current_fn = void** (*)();
using processing_fn = int* (*)();

template <typename F>
F lookup(HMODULE module, const char* name)
{
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// The stand-in lies in a folder of its own, so that nothing else could load it by mistake.
HMODULE load_standin()
{
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    char* slash = strrchr(path, '\\');
    if (n == 0 || !slash)
        return nullptr;
    strcpy(slash + 1, DEBUG_RUNTIME_STANDIN);
    return LoadLibraryA(path);
}

// The trace that a /MDd catch block of error A gets, and what the debug runtime's view does to
// the slots of later throws: a throw inside that catch block, a throw while one of its
// exceptions unwinds.
void scenario(HMODULE library, HMODULE standin)
{
    const query_fn query = lookup<query_fn>(library, "orvane_stacktrace_impl_current_exception_stacktrace");
    void** const handled = lookup<current_fn>(standin, "__current_exception")();
    int* const unwinding = lookup<processing_fn>(standin, "__processing_throw")();
    if (!CHECK(query && handled && unwinding))
        return;

    const void* volatile trace_a = nullptr;
    EXCEPTION_RECORD record_a;
    memset(&record_a, 0, sizeof record_a);
    try {
        call_a_deeper();
    } catch (const error& a) {
        trace_a = query();
        record_a.ExceptionInformation[1] = reinterpret_cast<ULONG_PTR>(&a);
    }
    CHECK(has_call(trace_a, throw_a, call_a));
    CHECK(query() == nullptr);

    // A's catch block, as the debug runtime would run it.
    *handled = &record_a;
    CHECK_EQ(trace_a, query());
    // A throw inside it takes the slot above A's.
    try {
        call_b();
    } catch (const error&) {
        CHECK(has_call(query(), throw_b, call_b));
    }
    CHECK_EQ(trace_a, query());
    CHECK(has_call(trace_a, throw_a, call_a));

    // One of the debug runtime's exceptions unwinds: a throw now keeps every slot.
    *handled = nullptr;
    *unwinding = 1;
    try {
        call_b();
    } catch (const error&) {
        CHECK(has_call(query(), throw_b, call_b));
    }
    *unwinding = 0;
    *handled = &record_a;
    CHECK_EQ(trace_a, query());
    *handled = nullptr;
}

void unload(HMODULE library, HMODULE standin)
{
    FreeLibrary(library);
    FreeLibrary(standin);
    // The library gave its reference back.
    CHECK(GetModuleHandleA(ORVANE_THROWTRACE_DLL) == nullptr);
    CHECK(GetModuleHandleA("vcruntime140d.dll") == nullptr);
}

} // namespace

TEST_CASE(debug_runtime_loaded_before_the_library)
{
    HMODULE standin = load_standin();
    HMODULE library = LoadLibraryA(ORVANE_THROWTRACE_DLL);
    if (!CHECK(standin && library))
        return;
    scenario(library, standin);
    unload(library, standin);
}

TEST_CASE(debug_runtime_loaded_after_the_library)
{
    HMODULE library = LoadLibraryA(ORVANE_THROWTRACE_DLL);
    HMODULE standin = load_standin();
    if (!CHECK(standin && library))
        return;
    scenario(library, standin);
    unload(library, standin);
}
