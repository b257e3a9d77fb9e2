// Built twice, as two DLLs that load at one fixed base and whose capture functions, under two
// names, sit at the same offset: when one replaces the other, an address in the second is the
// address that named the first.
#include "capture.h"

DEFINE_CAPTURE(extern "C" __declspec(dllexport), REPLACED_CAPTURE, 200)
