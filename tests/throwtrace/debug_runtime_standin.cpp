// Stands in for vcruntime140d.dll, the C++ runtime of /MDd builds, which Wine does not have:
// the two functions of it that the throw library reads, over state that the test sets. The
// real one keeps that state per thread; the test uses one thread.
#include <windows.h>

namespace {
void* current_record;
int processing;
} // namespace

extern "C" __declspec(dllexport) void** __cdecl __current_exception()
{
    return &current_record;
}

extern "C" __declspec(dllexport) int* __cdecl __processing_throw()
{
    return &processing;
}
