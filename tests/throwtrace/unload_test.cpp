// The throw library loaded and unloaded at run time: it records while loaded, FreeLibrary really
// unmaps it (and orvane_frames with it) after the unloading thread's table was freed, and
// afterwards every kind of exception is dispatched as if it had never been there. A call into
// the unmapped code (a handler left in the chain) would fault inside dispatch and kill the run.
#include <stdio.h>
#include <string.h>
#include <windows.h>
#ifndef _MSC_VER
#include <exception>
#endif

#include "check.h"
#include "frame_search.h"
#include "iat_heap_stubs.h"
#include "noinline.h"

namespace {

using trace_query = const void* (*)();

struct error { int id; };
TEST_FRAME void throw_outer() { throw error{1}; }
TEST_FRAME void throw_inner() { throw error{2}; }

// The test's own vectored handler, last in the chain: it resumes after its own exception code
// and after a read through null at read_through_null's one instruction.
constexpr DWORD own_code = 0xE0C0FFEE;
volatile LONG own_codes_seen;
volatile LONG faults_skipped;
const unsigned char faulting_read[] = {0x8B, 0x00};  // mov eax, [rax]

LONG CALLBACK own_handler(EXCEPTION_POINTERS* pointers)
{
    const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
    if (record.ExceptionCode == own_code) {
        InterlockedIncrement(&own_codes_seen);
        return EXCEPTION_CONTINUE_EXECUTION;
    }
    if (record.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && record.ExceptionInformation[1] == 0 &&
        memcmp(record.ExceptionAddress, faulting_read, sizeof faulting_read) == 0) {
        pointers->ContextRecord->Rip += sizeof faulting_read;
        pointers->ContextRecord->Rax = 42;
        InterlockedIncrement(&faults_skipped);
        return EXCEPTION_CONTINUE_EXECUTION;
    }
    return EXCEPTION_CONTINUE_SEARCH;
}

TEST_FRAME long long read_through_null()
{
    long long value;
    __asm__ volatile("movl (%%rax), %%eax" : "=a"(value) : "0"(0LL) : "memory");
    return value;
}

// C++ throws, a raised code and a fault, each reaching the handler that expects it.
void exceptions_work()
{
    int caught = 0;
    try {
        throw_outer();
    } catch (const error& e) {
        caught = e.id;
        try {
            throw_inner();
        } catch (const error& inner) {
            caught += 10 * inner.id;
        }
    }
    CHECK_EQ_U64(21, caught);

    const LONG codes = own_codes_seen, faults = faults_skipped;
    RaiseException(own_code, 0, 0, nullptr);
    CHECK_EQ_U64(codes + 1, own_codes_seen);
    CHECK_EQ_U64(42, read_through_null());
    CHECK_EQ_U64(faults + 1, faults_skipped);
}

bool unmapped(HMODULE module)
{
    MEMORY_BASIC_INFORMATION info;
    return VirtualQuery(module, &info, sizeof info) == sizeof info && info.State == MEM_FREE;
}

// A catch block sees the trace of its own throw, nested throws included.
void capture_with(HMODULE library)
{
    trace_query trace = reinterpret_cast<trace_query>(reinterpret_cast<void*>(
        GetProcAddress(library, "orvane_stacktrace_impl_current_exception_stacktrace")));
    CHECK(trace != nullptr);
    if (!trace)
        return;
    try {
        throw_outer();
    } catch (const error&) {
        CHECK(check::has_frame(trace(), throw_outer));
        try {
            throw_inner();
        } catch (const error&) {
            CHECK(check::has_frame(trace(), throw_inner));
        }
        CHECK(check::has_frame(trace(), throw_outer));
    }
}

struct own_handler_scope {
    PVOID handle = AddVectoredExceptionHandler(0, own_handler);
    ~own_handler_scope() { RemoveVectoredExceptionHandler(handle); }
};

} // namespace

TEST_CASE(load_capture_unload_repeatedly)
{
    own_handler_scope own;
    for (int round = 0; round < 3; ++round) {
        printf("  round %d\n", round);
        CHECK(GetModuleHandleA(ORVANE_THROWTRACE_DLL) == nullptr);
        HMODULE library = LoadLibraryA(ORVANE_THROWTRACE_DLL);
        CHECK(library != nullptr);
        if (!library)
            return;
        {
            // Every block the library takes on this thread passes the stubs; the unload must
            // give all of them back.
            heap_stubs::scope stubs(library);
            CHECK(stubs.active());
            capture_with(library);
            CHECK_EQ_U64(2, heap_stubs::read().live_records);
            exceptions_work();

            FreeLibrary(library);
            stubs.dismiss();
            const heap_stubs::ledger after = heap_stubs::read();
            CHECK_EQ_U64(0, after.live_blocks);
            CHECK_EQ_U64(0, after.foreign_frees);
        }
        // A library still mapped would see the next round's stubs and loads: stop here.
        if (!CHECK(GetModuleHandleA(ORVANE_THROWTRACE_DLL) == nullptr))
            return;
        CHECK(GetModuleHandleA(ORVANE_FRAMES_DLL) == nullptr);
        CHECK(unmapped(library));
        exceptions_work();
    }
}

namespace {

// A thread that captured while the library was loaded, then goes on after the unload: its
// table is never released, and nothing of the library may run on it again, also not at its
// exit.
HANDLE captured_event;
HANDLE unloaded_event;

DWORD WINAPI outliving_thread(void* library)
{
    capture_with(static_cast<HMODULE>(library));
    SetEvent(captured_event);
    WaitForSingleObject(unloaded_event, INFINITE);
    exceptions_work();
    return 0;
}

} // namespace

TEST_CASE(thread_that_captured_outlives_the_library)
{
    own_handler_scope own;
    HMODULE library = LoadLibraryA(ORVANE_THROWTRACE_DLL);
    CHECK(library != nullptr);
    if (!library)
        return;
    captured_event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    unloaded_event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread = CreateThread(nullptr, 0, outliving_thread, library, 0, nullptr);
    WaitForSingleObject(captured_event, INFINITE);
    FreeLibrary(library);
    CHECK(GetModuleHandleA(ORVANE_THROWTRACE_DLL) == nullptr);
    SetEvent(unloaded_event);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    CloseHandle(captured_event);
    CloseHandle(unloaded_event);
    exceptions_work();
}

#ifndef _MSC_VER
// GCC ABI: an exception kept in an exception_ptr holds the trace of its throw past the library's
// unload. Thrown again afterwards it is dispatched as any other; freed, it gives the trace back
// through the entry DLL, which stays.
TEST_CASE(exception_kept_past_the_unload_gives_its_trace_back_when_freed)
{
    own_handler_scope own;
    HMODULE library = LoadLibraryA(ORVANE_THROWTRACE_DLL);
    if (!CHECK(library != nullptr))
        return;
    heap_stubs::scope stubs(library);
    CHECK(stubs.active());
    std::exception_ptr kept;
    try {
        throw_outer();
    } catch (const error&) {
        kept = std::current_exception();
    }
    FreeLibrary(library);
    stubs.dismiss();
    CHECK(GetModuleHandleA(ORVANE_THROWTRACE_DLL) == nullptr);
    // The unload freed the thread's table; the object still holds the record of its throw.
    CHECK_EQ_U64(1, heap_stubs::read().live_records);
    int caught = 0;
    try {
        std::rethrow_exception(kept);
    } catch (const error& e) {
        caught = e.id;
    }
    CHECK_EQ_U64(1, caught);
    kept = nullptr;
    const heap_stubs::ledger after = heap_stubs::read();
    CHECK_EQ_U64(0, after.live_blocks);
    CHECK_EQ_U64(0, after.foreign_frees);
    exceptions_work();
}
#endif
