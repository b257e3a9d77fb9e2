// A DLL that the static TLS test links normally, so that the loader maps it at program start:
// its TLS is set up with the program's, not by LoadLibrary.
#include <windows.h>

namespace {

thread_local int tls_value = 0x11ed;

} // namespace

extern "C" __declspec(dllexport) int linked_tls_get()
{
    return tls_value;
}

extern "C" __declspec(dllexport) void linked_tls_set(int value)
{
    tls_value = value;
}
