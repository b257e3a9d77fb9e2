// The export macro of the orvane stacktrace DLLs.
//
// ORVANE_API(lib) marks a function that DLL `lib` (frames, throwtrace, symbols or crash_report)
// exports. The build of that DLL defines ORVANE_BUILDING_<LIB> and exports it; everyone else
// imports it.
#ifndef ORVANE_STACKTRACE_EXPORT_H
#define ORVANE_STACKTRACE_EXPORT_H

#ifdef _WIN32
#define ORVANE_DLLEXPORT __declspec(dllexport)
#define ORVANE_DLLIMPORT __declspec(dllimport)
#else
// ELF: the libraries build with hidden visibility, so only what is marked is exported.
#define ORVANE_DLLEXPORT __attribute__((visibility("default")))
#define ORVANE_DLLIMPORT __attribute__((visibility("default")))
#endif

#ifdef ORVANE_BUILDING_FRAMES
#define ORVANE_API_frames ORVANE_DLLEXPORT
#else
#define ORVANE_API_frames ORVANE_DLLIMPORT
#endif

#ifdef ORVANE_BUILDING_THROWTRACE
#define ORVANE_API_throwtrace ORVANE_DLLEXPORT
#else
#define ORVANE_API_throwtrace ORVANE_DLLIMPORT
#endif

#ifdef ORVANE_BUILDING_SYMBOLS
#define ORVANE_API_symbols ORVANE_DLLEXPORT
#else
#define ORVANE_API_symbols ORVANE_DLLIMPORT
#endif

#ifdef ORVANE_BUILDING_CRASH_REPORT
#define ORVANE_API_crash_report ORVANE_DLLEXPORT
#else
#define ORVANE_API_crash_report ORVANE_DLLIMPORT
#endif

#define ORVANE_API(lib) ORVANE_API_##lib

#endif
