// Redirects one import of a loaded module: the tests and the benchmark put a stub between the
// throw library and a system function it calls, without touching the library's code.
#ifndef ORVANE_TESTS_IAT_PATCH_H
#define ORVANE_TESTS_IAT_PATCH_H

#include <windows.h>

namespace iat {

// The import address table entry through which `module` calls `function`, imported by name
// from `dll` (compared without case), or null when the module has no such import.
void** find_entry(HMODULE module, const char* dll, const char* function);

// The loaded module from which `module` imports `function` by name, or null.
HMODULE exporter_of(HMODULE module, const char* function);

// Writes an entry, lifting the page protection for the write; false when that fails.
bool write_entry(void** entry, void* value);

// Points one entry at a replacement for the object's lifetime and puts the original back at
// the end, unless dismiss() said the module is gone (FreeLibrary unmapped the table).
class patch {
public:
    patch(HMODULE module, const char* dll, const char* function, void* replacement);
    ~patch();
    patch(const patch&) = delete;
    patch& operator=(const patch&) = delete;

    bool active() const { return entry_ != nullptr; }
    void* original() const { return original_; }
    void dismiss() { entry_ = nullptr; }

private:
    void** entry_;
    void* original_;
};

} // namespace iat

#endif
