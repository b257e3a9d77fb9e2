// How big a reliability run is: the tests' own sizes suit ./run test; ./run soak sets
// ORVANE_SOAK_SCALE to multiply them, and ORVANE_MODEL_SEED picks another random sequence.
#ifndef ORVANE_TESTS_RELIABILITY_RUN_SIZE_H
#define ORVANE_TESTS_RELIABILITY_RUN_SIZE_H

#include <stdlib.h>
#ifdef _WIN32
#include <windows.h>
#endif

namespace run_size {

inline unsigned long long from_environment(const char* name, unsigned long long otherwise)
{
#ifdef _WIN32
    char text[32];
    const DWORD n = GetEnvironmentVariableA(name, text, sizeof text);
    if (n == 0 || n >= sizeof text)
        return otherwise;
    return strtoull(text, nullptr, 0);
#else
    const char* text = getenv(name);
    return text && *text ? strtoull(text, nullptr, 0) : otherwise;
#endif
}

inline unsigned scaled(unsigned base)
{
    const unsigned long long scale = from_environment("ORVANE_SOAK_SCALE", 1);
    return unsigned(base * (scale ? scale : 1));
}

} // namespace run_size

#endif
