// Finding the debug C++ runtime (vcruntime140d.dll) of a /MDd host or plugin.
//
// The loader tells the library when the runtime is mapped (a DLL notification, or already at
// attach), but its per-thread state exists only once its own DllMain has run, and calling into
// it earlier aborts the process. So a mapped runtime is only noted as pending, and adopted by
// the next query, outside exception dispatch, under the loader lock: the thread that loads the
// runtime holds that lock until the runtime's initialisation is done. Adopting takes a reference,
// so the runtime stays mapped while the handler may call it; the library's unload gives it back.
// The handler reads only the adopted runtime, with plain loads, and never waits for the loader.
#include "cxx_runtimes_msvc.h"

#include <windows.h>
#include <winternl.h>

#include "throw_record.h"

extern "C" __declspec(dllimport) void** __cdecl __current_exception();
extern "C" __declspec(dllimport) int* __cdecl __processing_throw();

namespace orvane {
namespace stacktrace {
namespace impl {

namespace {

const char debug_runtime_name[] = "vcruntime140d.dll";

// What ntdll's DLL notification hands over, for a load and an unload alike.
struct dll_notification {
    ULONG flags;
    const UNICODE_STRING* full_name;
    const UNICODE_STRING* base_name;
    void* base;
    ULONG size;
};
using notification_fn = void(CALLBACK*)(ULONG, const dll_notification*, void*);
using register_fn = NTSTATUS(NTAPI*)(ULONG, notification_fn, void*, void**);
using unregister_fn = NTSTATUS(NTAPI*)(void*);
using lock_loader_fn = NTSTATUS(NTAPI*)(ULONG, ULONG*, ULONG_PTR*);
using unlock_loader_fn = NTSTATUS(NTAPI*)(ULONG, ULONG_PTR);
constexpr ULONG notification_loaded = 1;
constexpr ULONG notification_unloaded = 2;

const cxx_runtime release_runtime = {__current_exception, __processing_throw};

cxx_runtime debug_runtime;
cxx_runtime* volatile adopted;      // &debug_runtime once its functions are in place
HMODULE adopted_module;             // the reference that keeps it mapped
void* volatile pending;             // the base of a mapped, not yet adopted, debug runtime

void* notification_cookie;
unregister_fn unregister_notification;
lock_loader_fn lock_loader;
unlock_loader_fn unlock_loader;

bool is_debug_runtime(const UNICODE_STRING* name) noexcept
{
    const size_t length = sizeof debug_runtime_name - 1;
    if (!name || name->Length != length * sizeof(WCHAR))
        return false;
    // The loader's names may come in any case; this one is plain ASCII.
    for (size_t i = 0; i < length; ++i) {
        const unsigned c = name->Buffer[i];
        const unsigned lower = c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
        if (lower != static_cast<unsigned char>(debug_runtime_name[i]))
            return false;
    }
    return true;
}

// Under the loader lock, from the loader itself.
void CALLBACK on_dll_notification(ULONG reason, const dll_notification* data, void*)
{
    if (adopted || !is_debug_runtime(data->base_name))
        return;
    if (reason == notification_loaded)
        InterlockedExchangePointer(&pending, data->base);
    else if (reason == notification_unloaded && pending == data->base)
        InterlockedExchangePointer(&pending, nullptr);  // its load failed
}

void adopt(void* base) noexcept
{
    HMODULE module;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, static_cast<LPCWSTR>(base), &module))
        return;
    debug_runtime.current_exception =
        reinterpret_cast<void**(__cdecl*)()>(reinterpret_cast<void*>(GetProcAddress(module, "__current_exception")));
    debug_runtime.processing_throw =
        reinterpret_cast<int*(__cdecl*)()>(reinterpret_cast<void*>(GetProcAddress(module, "__processing_throw")));
    if (!debug_runtime.current_exception || !debug_runtime.processing_throw) {
        FreeLibrary(module);
        return;
    }
    adopted_module = module;
    InterlockedExchangePointer(reinterpret_cast<void* volatile*>(&adopted), &debug_runtime);
}

template <typename F>
F ntdll_function(const char* name) noexcept
{
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), name)));
}

} // namespace

const cxx_runtime& release_cxx_runtime() noexcept
{
    return release_runtime;
}

const cxx_runtime* debug_cxx_runtime() noexcept
{
    return adopted;
}

void watch_cxx_runtimes() noexcept
{
    lock_loader = ntdll_function<lock_loader_fn>("LdrLockLoaderLock");
    unlock_loader = ntdll_function<unlock_loader_fn>("LdrUnlockLoaderLock");
    unregister_notification = ntdll_function<unregister_fn>("LdrUnregisterDllNotification");
    const register_fn register_notification = ntdll_function<register_fn>("LdrRegisterDllNotification");
    if (!lock_loader || !unlock_loader || !register_notification || !unregister_notification)
        return;
    if (register_notification(0, on_dll_notification, nullptr, &notification_cookie) != 0)
        notification_cookie = nullptr;
    // Mapped already, but perhaps in the same load as the library and not initialised yet.
    if (HMODULE loaded = GetModuleHandleA(debug_runtime_name))
        pending = loaded;
}

void unwatch_cxx_runtimes(bool process_exit) noexcept
{
    if (notification_cookie)
        unregister_notification(notification_cookie);
    notification_cookie = nullptr;
    adopted = nullptr;
    pending = nullptr;
    // At process exit every module goes anyway; the reference matters only to an unload.
    if (adopted_module && !process_exit)
        FreeLibrary(adopted_module);
    adopted_module = nullptr;
}

void adopt_loaded_cxx_runtimes() noexcept
{
    if (!pending)
        return;
    ULONG disposition;
    ULONG_PTR cookie;
    if (lock_loader(0, &disposition, &cookie) != 0)
        return;
    if (void* base = InterlockedExchangePointer(&pending, nullptr))
        if (!adopted)
            adopt(base);
    unlock_loader(0, cookie);
}

} // namespace impl
} // namespace stacktrace
} // namespace orvane
