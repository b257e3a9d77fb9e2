// MSVC ABI: an exception that no catch block takes reaches the unhandled-exception filter, whose
// record tells everything: its throw information names the types it can be caught as (the thrown
// type first), and where std::exception is among them, how to reach that base for what(). Inside
// terminate (a destructor that throws while another exception unwinds), the C++ runtime may name
// the exception's record (*__current_exception(): the C runtime's start-up filter sets it before it
// calls terminate, and so does a catch block that calls it); else only the count of exceptions
// under way tells that one is in flight, and the trace is that of the thread's newest throw, which
// the library gives only while that throw is still on the thread's stack.
//
// Terminate handlers are per thread in this C++ runtime: the install sets the report's on the
// calling thread, and DllMain on every thread started later.
#include <orvane/stacktrace/throwtrace.h>

#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "report.h"

using terminate_function = void(__cdecl*)();
extern "C" {
__declspec(dllimport) void** __cdecl __current_exception();
__declspec(dllimport) int* __cdecl __processing_throw();
__declspec(dllimport) terminate_function __cdecl set_terminate(terminate_function);
__declspec(dllimport) char* __cdecl __unDName(char* out, const char* mangled, int out_size,
                                              void*(__cdecl* allocate)(size_t), void(__cdecl* release)(void*),
                                              unsigned short flags);
}

namespace orvane {
namespace crash_report {

namespace {

constexpr DWORD cxx_exception_code = 0xE06D7363;

// The throw information of x64: every reference an offset from the image base that the record
// carries as its fourth parameter.
struct throw_info {
    unsigned attributes;
    int unwind;
    int forward_compat;
    int catchable_types;
};
struct catchable_type_array {
    int count;
    int types[1];
};
struct member_displacement {
    int member;   // offset of the base in the object, or in the virtual base
    int vbtable;  // offset of the virtual base table pointer, or -1 for a non-virtual base
    int vbentry;  // offset of the base's entry in that table
};
struct catchable_type {
    unsigned properties;
    int type;
    member_displacement displacement;
    int size;
    int copy_function;
};
struct type_descriptor {
    const void* vftable;
    void* spare;
    char name[1];  // ".?AVname@@"
};

const char std_exception_name[] = ".?AVexception@std@@";

// What the undecorator gets to work in: set aside at install, handed out and never given back
// during one undecoration (the report lock keeps them one at a time).
constexpr size_t undecorate_arena_size = 16 * 1024;
char* arena;
size_t arena_used;
constexpr int type_name_size = 1024;
char* type_name;

void* __cdecl arena_allocate(size_t size)
{
    size = (size + 15) & ~size_t(15);
    if (!arena || size > undecorate_arena_size - arena_used)
        return nullptr;
    void* block = arena + arena_used;
    arena_used += size;
    return block;
}
void __cdecl arena_release(void*) {}

LPTOP_LEVEL_EXCEPTION_FILTER previous_filter;
DWORD previous_terminate_slot = TLS_OUT_OF_INDEXES;  // the thread's terminate handler before ours
DWORD reported_slot = TLS_OUT_OF_INDEXES;            // the record the filter reported on the thread
volatile bool installed;

bool is_cxx_record(const EXCEPTION_RECORD* record) noexcept
{
    return record && record->ExceptionCode == cxx_exception_code && record->NumberParameters == 4 &&
           record->ExceptionInformation[0] >= 0x19930520 && record->ExceptionInformation[0] <= 0x19930522;
}

template <typename T>
const T* at_rva(ULONG_PTR image_base, int rva) noexcept
{
    return reinterpret_cast<const T*>(image_base + ULONG_PTR(unsigned(rva)));
}

const char* undecorated(const type_descriptor& type) noexcept
{
    arena_used = 0;
    // As type_info::name() asks: the type only, 64-bit names; the descriptor's name less its dot.
    const char* name = __unDName(type_name, type.name + 1, type_name_size, arena_allocate, arena_release, 0x2800);
    return name ? without_type_keyword(name) : type.name;
}

const char* what_of(const char* object, const member_displacement& d) noexcept
{
    const char* base = object + d.member;
    if (d.vbtable >= 0) {
        const char* vbtable = *reinterpret_cast<const char* const*>(object + d.vbtable);
        base += d.vbtable + *reinterpret_cast<const int*>(vbtable + d.vbentry);
    }
    // std::exception's vftable: [0] the scalar deleting destructor, [1] what().
    using what_function = const char*(__cdecl*)(const void*);
    const what_function* vftable = *reinterpret_cast<const what_function* const*>(base);
    return vftable[1](base);
}

// Type and message out of a throw record; a plain rethrow's record names neither, and then the
// exception being handled is the one thrown. A fault here (a record made by hand, an object
// already broken) leaves what was found so far.
__declspec(noinline) void describe_unguarded(const EXCEPTION_RECORD* record, facts& out) noexcept
{
    if (!record->ExceptionInformation[2])
        record = static_cast<const EXCEPTION_RECORD*>(*__current_exception());
    if (!is_cxx_record(record) || !record->ExceptionInformation[2])
        return;
    const ULONG_PTR image = record->ExceptionInformation[3];
    const char* object = reinterpret_cast<const char*>(record->ExceptionInformation[1]);
    const throw_info* info = reinterpret_cast<const throw_info*>(record->ExceptionInformation[2]);
    const catchable_type_array* types = at_rva<catchable_type_array>(image, info->catchable_types);
    for (int i = 0; i < types->count; ++i) {
        const catchable_type* type = at_rva<catchable_type>(image, types->types[i]);
        const type_descriptor* descriptor = at_rva<type_descriptor>(image, type->type);
        if (i == 0)
            out.type = undecorated(*descriptor);
        if (object && strcmp(descriptor->name, std_exception_name) == 0) {
            out.what = what_of(object, type->displacement);
            break;
        }
    }
}

void describe(const EXCEPTION_RECORD* record, facts& out) noexcept
{
    __try {
        describe_unguarded(record, out);
    } __except (EXCEPTION_EXECUTE_HANDLER) {
    }
}

void report_record(const EXCEPTION_RECORD* record, ending how) noexcept
{
    facts f = {how, nullptr, nullptr, orvane_stacktrace_impl_uncaught_exception_stacktrace(record)};
    describe(record, f);
    write_report(f);
}

LONG WINAPI report_filter(EXCEPTION_POINTERS* pointers)
{
    const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
    if (is_cxx_record(record) && begin_report()) {
        report_record(record, ending::uncaught);
        // The C runtime's filter will call terminate for it: that is not a second report.
        TlsSetValue(reported_slot, const_cast<EXCEPTION_RECORD*>(record));
        end_report();
    }
    return previous_filter ? previous_filter(pointers) : EXCEPTION_CONTINUE_SEARCH;
}

void __cdecl report_terminate()
{
    const EXCEPTION_RECORD* current = static_cast<const EXCEPTION_RECORD*>(*__current_exception());
    const bool reported = current && TlsGetValue(reported_slot) == current;
    if (!reported && begin_report()) {
        if (is_cxx_record(current)) {
            report_record(current, ending::terminate);
        } else if (*__processing_throw() > 0) {
            // No record at hand: the exception whose throw escaped a destructor is the newest.
            const facts f = {ending::terminate, nullptr, nullptr,
                             orvane_stacktrace_impl_uncaught_exception_stacktrace(nullptr)};
            write_report(f);
        }
        end_report();
    }
    const terminate_function previous = reinterpret_cast<terminate_function>(TlsGetValue(previous_terminate_slot));
    if (previous && previous != report_terminate)
        previous();
    abort();
}

void take_over_terminate() noexcept
{
    const terminate_function previous = set_terminate(report_terminate);
    if (previous != report_terminate)
        TlsSetValue(previous_terminate_slot, reinterpret_cast<void*>(previous));
}

} // namespace

bool set_aside_abi_buffers() noexcept
{
    HANDLE heap = GetProcessHeap();
    if (!arena)
        arena = static_cast<char*>(HeapAlloc(heap, 0, undecorate_arena_size));
    if (!type_name)
        type_name = static_cast<char*>(HeapAlloc(heap, 0, type_name_size));
    if (previous_terminate_slot == TLS_OUT_OF_INDEXES)
        previous_terminate_slot = TlsAlloc();
    if (reported_slot == TLS_OUT_OF_INDEXES)
        reported_slot = TlsAlloc();
    return arena && type_name && previous_terminate_slot != TLS_OUT_OF_INDEXES && reported_slot != TLS_OUT_OF_INDEXES;
}

void install_abi_handlers() noexcept
{
    previous_filter = SetUnhandledExceptionFilter(report_filter);
    take_over_terminate();
    installed = true;
}

} // namespace crash_report
} // namespace orvane

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_THREAD_ATTACH && orvane::crash_report::installed)
        orvane::crash_report::take_over_terminate();
    return TRUE;
}
