#include "offline_relay.h"

#include "noinline.h"

// Written after the call, so that the call keeps its frame.
static volatile int calls_returned;

OFFLINE_RELAY_API TEST_FRAME void offline_relay(void (*call)(const char*), const char* argument)
{
    call(argument);
    calls_returned = calls_returned + 1;
}
