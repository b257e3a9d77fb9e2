// A plugin that throws, for the raise paths test: built once against the shared libstdc++ and
// once with its own copy (-static-libstdc++, its symbols kept inside), and opened with or without
// RTLD_DEEPBIND. Its exception has the size of the test's own, so that it takes the address of
// the one the test threw and caught before.
#include "noinline.h"
#include "raise_plugin.h"

extern "C" __attribute__((visibility("default"))) TEST_FRAME void plugin_thrower(int code)
{
    throw plugin_error{code};
}
