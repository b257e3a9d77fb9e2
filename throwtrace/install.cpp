// Registration of the throw handler for exactly the time the library is attached.
//
// The library's one static initialiser puts the handler at the head of the process's chain and
// enters its removal into the library's own exit list, which runs when the library is
// detached (FreeLibrary, or process exit). The handler's code goes away with the library, so
// if that entry cannot be made the handler is removed at once: no capture then, but no call
// into unloaded code either.
#include <stdlib.h>
#include <windows.h>

#include "throw_handler.h"

namespace orvane {
namespace stacktrace {
namespace impl {

namespace {

// Written once while the library attaches, read once while it detaches.
PVOID throw_handler_handle;

void __cdecl remove_throw_handler()
{
    RemoveVectoredExceptionHandler(throw_handler_handle);
}

void install_throw_handler()
{
    throw_handler_handle = AddVectoredExceptionHandler(1, vectored_throw_handler);
    if (atexit(remove_throw_handler) != 0)
        remove_throw_handler();
}

struct installer {
    installer() { install_throw_handler(); }
} const install;

} // namespace

} // namespace impl
} // namespace stacktrace
} // namespace orvane
