// The file name of a path as the trace text writes it: after the last separator of either kind,
// since Windows paths from the debug information may use both.
#ifndef ORVANE_TESTS_SYMBOLS_BASE_NAME_H
#define ORVANE_TESTS_SYMBOLS_BASE_NAME_H

inline const char* base_name(const char* path)
{
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/')
            name = p + 1;
    return name;
}

#endif
