/*
 * Asks the Windows loader about modules and holds a thread inside a vectored exception handler
 * when it touches a no-access page. guarded_frames sets the page the handler checks against, so it
 * comes before start_stuck_thread. held_event tells the starter that the callback has finished;
 * release_event lets the handler open the page and resume the read. The handler is removed only
 * after the thread has ended.
 */
#include <string.h>
#include <windows.h>

#include "late.h"
#include "module_offsets_platform.h"

namespace {

char* guarded_page;
void (*fault_callback)();
HANDLE held_event, release_event, stuck;
DWORD stuck_id;
void* handler;

HMODULE module_of(const void* frame)
{
    HMODULE module = nullptr;
    // No reference is taken, so callers have nothing to free. The byte before the return address
    // is still part of the call.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(static_cast<const char*>(frame) - 1), &module);
    return module;
}

LONG CALLBACK on_access_violation(EXCEPTION_POINTERS* e)
{
    const EXCEPTION_RECORD* r = e->ExceptionRecord;
    // For an access violation, ExceptionInformation[1] is the address accessed. Faults of other
    // threads or outside the page go on to the next handler.
    if (r->ExceptionCode != EXCEPTION_ACCESS_VIOLATION || GetCurrentThreadId() != stuck_id ||
        r->NumberParameters < 2 || reinterpret_cast<char*>(r->ExceptionInformation[1]) < guarded_page ||
        reinterpret_cast<char*>(r->ExceptionInformation[1]) >= guarded_page + 4096)
        return EXCEPTION_CONTINUE_SEARCH;
    fault_callback();
    SetEvent(held_event);
    WaitForSingleObject(release_event, INFINITE);
    DWORD old = 0;
    VirtualProtect(guarded_page, 4096, PAGE_READWRITE, &old);
    return EXCEPTION_CONTINUE_EXECUTION;
}

DWORD WINAPI run_body(void* body)
{
    reinterpret_cast<void (*)()>(body)();
    return 0;
}

} // namespace

const char* module_name_of(const void* frame)
{
    // The result points into this buffer, so the next call overwrites the name.
    static char path[MAX_PATH];
    GetModuleFileNameA(module_of(frame), path, sizeof path);
    const char* name = strrchr(path, '\\');
    return name ? name + 1 : path;
}

uintptr_t module_base_of(const void* frame)
{
    return reinterpret_cast<uintptr_t>(module_of(frame));
}

const void* address_in_other_module()
{
    captured c = {};
    return capture_in_late_dll(c) ? c.frame : nullptr;
}

const void** guarded_frames(size_t count)
{
    char* pages = static_cast<char*>(VirtualAlloc(nullptr, 2 * 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    DWORD old = 0;
    if (!pages || !VirtualProtect(pages + 4096, 4096, PAGE_NOACCESS, &old))
        return nullptr;
    guarded_page = pages + 4096;
    return reinterpret_cast<const void**>(guarded_page) - count;
}

bool start_stuck_thread(void (*body)(), void (*on_fault)())
{
    fault_callback = on_fault;
    held_event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    release_event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    handler = AddVectoredExceptionHandler(1, on_access_violation);
    // Created suspended so that stuck_id is set before the body can fault; the handler would
    // otherwise not recognise the thread.
    stuck = CreateThread(nullptr, 0, run_body, reinterpret_cast<void*>(body), CREATE_SUSPENDED, &stuck_id);
    if (!stuck)
        return false;
    ResumeThread(stuck);
    return WaitForSingleObject(held_event, 30000) == WAIT_OBJECT_0;
}

void release_stuck_thread()
{
    SetEvent(release_event);
    WaitForSingleObject(stuck, INFINITE);
    CloseHandle(stuck);
    RemoveVectoredExceptionHandler(handler);
}

bool run_with_time_limit(void (*body)(), unsigned seconds)
{
    HANDLE thread = CreateThread(nullptr, 0, run_body, reinterpret_cast<void*>(body), 0, nullptr);
    const bool returned = thread && WaitForSingleObject(thread, seconds * 1000) == WAIT_OBJECT_0;
    // Closing the handle doesn't end the thread: after a timeout it keeps running.
    if (thread)
        CloseHandle(thread);
    return returned;
}
