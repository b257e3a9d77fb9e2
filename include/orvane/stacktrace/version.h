/* The version of the orvane stacktrace package these headers belong to, as its CMake package
 * and shared objects carry it (project(VERSION) in CMakeLists.txt; the configure step fails when
 * the two differ). Versions of one minor version keep the public names and the libraries'
 * binary interface; on Linux the shared objects' names carry the major version
 * (liborvane_throwtrace.so.0). */
#ifndef ORVANE_STACKTRACE_VERSION_H
#define ORVANE_STACKTRACE_VERSION_H

#define ORVANE_STACKTRACE_VERSION_MAJOR 0
#define ORVANE_STACKTRACE_VERSION_MINOR 1
#define ORVANE_STACKTRACE_VERSION_PATCH 0
#define ORVANE_STACKTRACE_VERSION_STRING "0.1.0"
/* One number to compare: major * 10000 + minor * 100 + patch. */
#define ORVANE_STACKTRACE_VERSION \
    (ORVANE_STACKTRACE_VERSION_MAJOR * 10000 + ORVANE_STACKTRACE_VERSION_MINOR * 100 + ORVANE_STACKTRACE_VERSION_PATCH)

#endif
