// A DLL with debug information that the tests load only after the library's first call.
#include "capture.h"

DEFINE_CAPTURE(extern "C" __declspec(dllexport), late_capture, 100)
