// An atexit call through the import pointer that <stdlib.h> declares (__imp_atexit).
// It lives apart from the static objects: in a file with static destructors clang turns every
// atexit call into a direct one, and the import pointer would go untested.
#include <stdlib.h>

int register_exit_handler(void(__cdecl* handler)())
{
    return atexit(handler);
}
