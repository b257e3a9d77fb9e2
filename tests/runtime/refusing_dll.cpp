// A DLL whose load fails: built once with a C initialiser that reports failure
// (REFUSE_IN_C_INITIALIZER) and once with a DllMain that refuses the attach. The load fails
// before the program can hand a log over, so it records into the one the program exports.
#include <windows.h>

#include "event_log.h"

namespace {

event_log* program_log()
{
    return reinterpret_cast<event_log*>(GetProcAddress(GetModuleHandleA(nullptr), "refusal_log"));
}

void record(int kind, int id)
{
    if (event_log* log = program_log())
        record_event(log, kind, id, 0);
}

int __cdecl c_initializer()
{
    record(ev_c_init, 0);
#ifdef REFUSE_IN_C_INITIALIZER
    return 1;
#else
    return 0;
#endif
}

struct tracked_static {
    tracked_static() { record(ev_static_ctor, 1); }
    ~tracked_static() { record(ev_static_dtor, 1); }
} constructed_after_the_c_initialisers;

} // namespace

#pragma section(".CRT$XIU", long, read)
extern "C" __declspec(allocate(".CRT$XIU")) int(__cdecl* const refusing_c_initializer)() = c_initializer;

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH || reason == DLL_PROCESS_DETACH)
        record(ev_dll_main, static_cast<int>(reason));
#ifdef REFUSE_IN_C_INITIALIZER
    return TRUE;
#else
    return reason != DLL_PROCESS_ATTACH;
#endif
}

// A DLL needs an export to have an import library; nothing calls this.
extern "C" __declspec(dllexport) int refusing_dll_marker()
{
    return 0;
}
