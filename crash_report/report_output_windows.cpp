// The report's platform part on Windows: WriteFile, the process heap, Interlocked operations.
#include <windows.h>

#include <orvane/stacktrace/crash_report.h>

#include "report_output.h"

namespace orvane {
namespace crash_report {

namespace {

volatile LONG report_owner;

// Continues after a partial write and gives up at the first failure or zero-byte write, so it
// cannot loop forever on a handle that takes nothing.
void write_all(HANDLE file, const char* data, size_t size) noexcept
{
    while (size) {
        // The cast to DWORD loses nothing: a report is at most 64 KiB.
        DWORD written = 0;
        if (!WriteFile(file, data, DWORD(size), &written, nullptr) || written == 0)
            return;
        data += written;
        size -= written;
    }
}

} // namespace

unsigned long this_thread_id() noexcept
{
    return GetCurrentThreadId();
}

unsigned long swap_report_owner(unsigned long expected, unsigned long desired) noexcept
{
    // The API takes the new value before the expected one, the reverse of this function's order.
    // It returns the earlier value, so 0 from a (0, self) call means the lock was taken.
    return static_cast<unsigned long>(InterlockedCompareExchange(&report_owner, LONG(desired), LONG(expected)));
}

void wait_a_moment() noexcept
{
    Sleep(1);
}

void write_to_standard_error(const char* text, size_t size) noexcept
{
    write_all(GetStdHandle(STD_ERROR_HANDLE), text, size);
}

void append_to_file(const char* path, const char* text, size_t size) noexcept
{
    // FILE_APPEND_DATA without FILE_WRITE_DATA puts each write at the file's current end, whatever
    // other writers have added.
    HANDLE file = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        write_all(file, text, size);
        CloseHandle(file);
    }
}

void* set_aside(size_t size) noexcept
{
    return HeapAlloc(GetProcessHeap(), 0, size);
}

void give_back(void* block) noexcept
{
    HeapFree(GetProcessHeap(), 0, block);
}

void stay_loaded() noexcept
{
    HMODULE self;
    // FROM_ADDRESS finds the module by an address inside it, not by name; PIN then outlasts every
    // FreeLibrary.
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<const char*>(&orvane_crash_report_install), &self);
}

} // namespace crash_report
} // namespace orvane
