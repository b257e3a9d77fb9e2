// A shared library the Linux tests load at run time: built once with debug information, once
// with it moved to a separate file (.gnu_debuglink), once stripped of everything but exports.
#include "noinline.h"

#define FIXTURE_EXPORT extern "C" __attribute__((visibility("default")))

TEST_FRAME static const void* fixture_return_address()
{
    return __builtin_extract_return_addr(__builtin_return_address(0));
}

// A return address inside this function and the line of the call it returns to.
FIXTURE_EXPORT TEST_FRAME const void* FIXTURE_CALL_SITE(int* line)
{
    *line = __LINE__ + 1;
    const void* at = fixture_return_address();
    return at;
}

// Code that no export names: in the stripped build, only module and offset are known.
FIXTURE_EXPORT const void* FIXTURE_HIDDEN_CODE()
{
    return reinterpret_cast<const void*>(&fixture_return_address);
}
