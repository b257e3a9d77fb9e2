#include "machinery.h"

#include <string.h>

#include "gcc_throw_names.h"

namespace orvane_symbols {
namespace {

enum class kind { other, system, msvc_runtime, msvc_stl, gcc_unwinder, gcc_cxx };

struct known_module {
    const char* name;
    kind what;
};

// Wine's vcruntime140.dll forwards _CxxThrowException to ucrtbase.dll, and msvcrt.dll exports
// one of its own: a throw's frame may lie in any of them.
const known_module known_modules[] = {
    {"ntdll.dll", kind::system},
    {"kernelbase.dll", kind::system},
    {"kernel32.dll", kind::system},
    {"vcruntime140.dll", kind::msvc_runtime},
    {"vcruntime140d.dll", kind::msvc_runtime},
    {"ucrtbase.dll", kind::msvc_runtime},
    {"msvcrt.dll", kind::msvc_runtime},
    {"msvcp140.dll", kind::msvc_stl},
    {"msvcp140d.dll", kind::msvc_stl},
    {"libgcc_s_seh-1.dll", kind::gcc_unwinder},
    {"libstdc++-6.dll", kind::gcc_cxx},
};

const char* const msvc_throw_names[] = {"_CxxThrowException"};
// The MSVC standard library's out-of-line throws on behalf of its inline code (vector::at,
// string::substr, std::function, <thread>): the counterpart of libstdc++'s std::__throw_*.
const char* const msvc_stl_names[] = {"?_Xbad_alloc@std@@YAXXZ",
                                      "?_Xbad_function_call@std@@YAXXZ",
                                      "?_Xinvalid_argument@std@@YAXPEBD@Z",
                                      "?_Xlength_error@std@@YAXPEBD@Z",
                                      "?_Xout_of_range@std@@YAXPEBD@Z",
                                      "?_Xoverflow_error@std@@YAXPEBD@Z",
                                      "?_Xruntime_error@std@@YAXPEBD@Z",
                                      "?_Xregex_error@std@@YAXW4error_type@regex_constants@1@@Z",
                                      "?_XGetLastError@std@@YAXXZ",
                                      "?_Throw_C_error@std@@YAXH@Z",
                                      "?_Throw_Cpp_error@std@@YAXH@Z",
                                      "?_Throw_future_error@std@@YAXAEBVerror_code@1@@Z"};
bool throw_name(kind what, const char* name)
{
    switch (what) {
    case kind::msvc_runtime:
        return listed(name, msvc_throw_names);
    case kind::msvc_stl:
        return listed(name, msvc_stl_names);
    case kind::gcc_unwinder:
        return gcc_unwinder_throw(name);
    default:
        return false;
    }
}

// File names compare without regard to ASCII case, as Windows compares them.
bool same_name(const WCHAR* file, const char* name)
{
    for (;; ++file, ++name) {
        WCHAR a = *file;
        char b = *name;
        if (a >= 'A' && a <= 'Z')
            a = WCHAR(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z')
            b = char(b - 'A' + 'a');
        if (a != WCHAR(static_cast<unsigned char>(b)))
            return false;
        if (!b)
            return true;
    }
}

kind kind_of(HMODULE module)
{
    WCHAR path[MAX_PATH + 1];
    DWORD length = GetModuleFileNameW(module, path, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH)
        return kind::other;
    const WCHAR* name = path;
    for (const WCHAR* p = path; *p; ++p)
        if (*p == '\\' || *p == '/')
            name = p + 1;
    for (const known_module& m : known_modules)
        if (same_name(name, m.name))
            return m.what;
    return kind::other;
}

// The RVA of the first byte of the function that holds `code`, from the unwind data, or 0.
// A function split into parts (a cold part, a part with unwind data of its own) chains to its
// main entry; that one's start is the function's.
DWORD function_start(DWORD64 code, HMODULE module)
{
    DWORD64 image_base = 0;
    const RUNTIME_FUNCTION* entry = RtlLookupFunctionEntry(code, &image_base, nullptr);
    if (!entry || image_base != reinterpret_cast<DWORD64>(module))
        return 0;
    const char* base = reinterpret_cast<const char*>(image_base);
    for (int depth = 0; depth < 32; ++depth) {
        // An entry whose unwind data RVA is odd points at another entry instead of unwind data.
        if (entry->UnwindData & 1) {
            entry = reinterpret_cast<const RUNTIME_FUNCTION*>(base + (entry->UnwindData & ~DWORD(1)));
            continue;
        }
        const unsigned char* info = reinterpret_cast<const unsigned char*>(base + entry->UnwindData);
        if (!((info[0] >> 3) & UNW_FLAG_CHAININFO))
            return entry->BeginAddress;
        // The chained entry follows the unwind codes, whose count is rounded up to even.
        const unsigned codes = (info[2] + 1u) & ~1u;
        entry = reinterpret_cast<const RUNTIME_FUNCTION*>(info + 4 + 2 * codes);
    }
    return 0;
}

// True when an export of `module` named as a throw function of its kind starts at `rva`.
bool exported_throw_at(HMODULE module, DWORD rva, kind what)
{
    const char* base = reinterpret_cast<const char*>(module);
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (nt->OptionalHeader.NumberOfRvaAndSizes <= IMAGE_DIRECTORY_ENTRY_EXPORT || !dir.VirtualAddress ||
        dir.Size < sizeof(IMAGE_EXPORT_DIRECTORY))
        return false;
    auto exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
    auto functions = reinterpret_cast<const DWORD*>(base + exports->AddressOfFunctions);
    auto names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    auto ordinals = reinterpret_cast<const WORD*>(base + exports->AddressOfNameOrdinals);
    // Several names may share one function: look at every one that starts there.
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
        const WORD index = ordinals[i];
        if (index < exports->NumberOfFunctions && functions[index] == rva && throw_name(what, base + names[i]))
            return true;
    }
    return false;
}

} // namespace

bool throw_machinery(session& s, const void* return_address)
{
    // The call before the return address: a call that never returns may end its function, and
    // its return address then lies in the next one.
    const DWORD64 code = reinterpret_cast<DWORD64>(return_address) - 1;
    if (!return_address || !code)
        return false;
    HMODULE module = s.hold_module(reinterpret_cast<const void*>(code));
    if (!module)
        return false;
    const kind what = kind_of(module);
    if (what == kind::other)
        return false;
    // The system's raise and dispatch code; and any of libstdc++'s own code: its throws on its
    // callers' behalf (std::string::substr on to std::__throw_out_of_range_fmt), and split-off
    // parts of its functions that hold their throws, which start no export.
    if (what == kind::system || what == kind::gcc_cxx)
        return true;
    const DWORD rva = function_start(code, module);
    return rva && exported_throw_at(module, rva, what);
}

} // namespace orvane_symbols
