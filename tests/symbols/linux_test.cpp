// orvane_symbols on Linux: names, lines and modules from libdwfl, the text of a trace, libraries
// loaded after the first call, several threads at once, and the throw-machinery skip.
#include <dlfcn.h>
#include <execinfo.h>
#include <link.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <stdexcept>

#include <orvane/stacktrace/symbols.h>

#include "check.h"
#include "frame_search.h"
#include "noinline.h"

namespace {

typedef const void* (*call_site_fn)(int* line);
typedef const void* (*hidden_code_fn)();

struct fixture {
    void* handle;
    call_site_fn call_site;
    hidden_code_fn hidden_code;
};

fixture open_fixture(const char* path, const char* which)
{
    fixture f = {dlopen(path, RTLD_NOW | RTLD_LOCAL), nullptr, nullptr};
    CHECK(f.handle != nullptr);
    if (f.handle) {
        char name[64];
        snprintf(name, sizeof name, "%s_call_site", which);
        f.call_site = reinterpret_cast<call_site_fn>(dlsym(f.handle, name));
        snprintf(name, sizeof name, "%s_hidden_code", which);
        f.hidden_code = reinterpret_cast<hidden_code_fn>(dlsym(f.handle, name));
        CHECK(f.call_site && f.hidden_code);
    }
    return f;
}

// The base of the loaded object whose path ends in `name`, as the loader lists it.
uintptr_t base_of(const char* name)
{
    struct search {
        const char* name;
        uintptr_t base;
    } s = {name, 0};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            search& s = *static_cast<search*>(data);
            const char* path = info->dlpi_name ? info->dlpi_name : "";
            size_t n = strlen(path), m = strlen(s.name);
            if (n >= m && strcmp(path + n - m, s.name) == 0) {
                s.base = info->dlpi_addr;
                return 1;
            }
            return 0;
        },
        &s);
    return s.base;
}

const char* file_name(const char* path)
{
    const char* slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

TEST_FRAME const void* return_address_here()
{
    return __builtin_extract_return_addr(__builtin_return_address(0));
}

int named_line;
TEST_FRAME const void* named_caller(int)
{
    named_line = __LINE__ + 1;
    const void* at = return_address_here();
    return at;
}

} // namespace

TEST_CASE(functions_and_lines_of_the_program)
{
    const void* at = named_caller(1);
    orvane_symbols_frame f;
    CHECK_EQ_U64(ORVANE_SYMBOLS_MODULE | ORVANE_SYMBOLS_FUNCTION | ORVANE_SYMBOLS_LINE,
                 orvane_symbols_resolve_frame(at, &f));
    CHECK_EQ("(anonymous namespace)::named_caller(int)", f.function);
    CHECK_EQ("linux_test.cpp", file_name(f.file));
    CHECK_EQ_U64(named_line, f.line);
    CHECK_EQ("symbols_linux_test", f.module);
    CHECK_EQ(at, f.address);
    CHECK(f.function_offset > 0);

    // A function's own address: offset 0, the function's first line.
    const void* start = check::function_of(at);
    CHECK_EQ_U64(ORVANE_SYMBOLS_MODULE | ORVANE_SYMBOLS_FUNCTION | ORVANE_SYMBOLS_LINE,
                 orvane_symbols_resolve(start, &f));
    CHECK_EQ("(anonymous namespace)::named_caller(int)", f.function);
    CHECK_EQ_U64(0, f.function_offset);
    CHECK(f.line > 0 && f.line < uint32_t(named_line));
}

TEST_CASE(addresses_in_no_module)
{
    static int in_program_data;
    int on_stack = 0;
    void* on_heap = malloc(16);
    const void* addresses[] = {nullptr, reinterpret_cast<const void*>(1), reinterpret_cast<const void*>(0x10000),
                               &on_stack, on_heap, reinterpret_cast<const void*>(~uintptr_t(0) >> 8)};
    for (const void* a : addresses) {
        orvane_symbols_frame f;
        memset(&f, 0x5a, sizeof f);
        CHECK_EQ_U64(0, orvane_symbols_resolve(a, &f));
        CHECK_EQ("", f.module);
        CHECK_EQ("", f.function);
        CHECK_EQ_U64(0, f.line);
        const void* frames[] = {a ? a : &in_program_data, nullptr};
        char text[128];
        orvane_symbols_format(a ? frames : frames + 1, text, sizeof text);
        if (a) {
            char expected[64];
            snprintf(expected, sizeof expected, "#0   ??  0x%llx\n", (unsigned long long)(uintptr_t)a);
            CHECK_EQ(expected, text);
        } else {
            CHECK_EQ("", text);
        }
    }
    free(on_heap);
}

TEST_CASE(separate_debug_file_and_stripped_library)
{
    fixture linked = open_fixture(SYMBOLS_DEBUGLINK_LIBRARY, "debuglink");
    fixture bare = open_fixture(SYMBOLS_NOSYM_LIBRARY, "nosym");
    if (!linked.call_site || !bare.call_site)
        return;

    // Stripped of everything but its exports; the lines come from the .debug file beside it.
    int line = 0;
    const void* at = linked.call_site(&line);
    orvane_symbols_frame f;
    CHECK_EQ_U64(ORVANE_SYMBOLS_MODULE | ORVANE_SYMBOLS_FUNCTION | ORVANE_SYMBOLS_LINE,
                 orvane_symbols_resolve_frame(at, &f));
    CHECK_EQ("debuglink_call_site", f.function);
    CHECK_EQ("fixture_linux.cpp", file_name(f.file));
    CHECK_EQ_U64(line, f.line);
    CHECK_EQ(file_name(SYMBOLS_DEBUGLINK_LIBRARY), f.module);
    // Its unexported code is named from the debug file's symbol table.
    CHECK_EQ_U64(ORVANE_SYMBOLS_MODULE | ORVANE_SYMBOLS_FUNCTION | ORVANE_SYMBOLS_LINE,
                 orvane_symbols_resolve(linked.hidden_code(), &f));
    CHECK_EQ("fixture_return_address()", f.function);

    // Nothing but exports: unexported code has a module and an offset only, in the text too.
    const void* hidden = bare.hidden_code();
    CHECK_EQ_U64(ORVANE_SYMBOLS_MODULE, orvane_symbols_resolve(hidden, &f));
    CHECK_EQ(file_name(SYMBOLS_NOSYM_LIBRARY), f.module);
    const uintptr_t base = base_of(SYMBOLS_NOSYM_LIBRARY);
    CHECK_EQ_U64(reinterpret_cast<uintptr_t>(hidden) - base, f.module_offset);
    const void* frames[] = {hidden, bare.call_site(&line), nullptr};
    char text[512], expected[512];
    const char* module = file_name(SYMBOLS_NOSYM_LIBRARY);
    snprintf(expected, sizeof expected, "#0   %s+0x%llx\n#1   %s  nosym_call_site+0x", module,
             (unsigned long long)(reinterpret_cast<uintptr_t>(hidden) - base), module);
    orvane_symbols_format(frames, text, sizeof text);
    if (!CHECK(strncmp(text, expected, strlen(expected)) == 0))
        printf("    text:\n%s", text);
    dlclose(linked.handle);
    dlclose(bare.handle);
}

TEST_CASE(library_loaded_after_the_first_call)
{
    orvane_symbols_frame f;
    orvane_symbols_resolve(named_caller(2), &f); // libdwfl has heard of the process's modules
    fixture late = open_fixture(SYMBOLS_LATE_LIBRARY, "late");
    if (!late.call_site)
        return;
    int line = 0;
    const void* at = late.call_site(&line);
    CHECK_EQ_U64(ORVANE_SYMBOLS_MODULE | ORVANE_SYMBOLS_FUNCTION | ORVANE_SYMBOLS_LINE,
                 orvane_symbols_resolve_frame(at, &f));
    CHECK_EQ("late_call_site", f.function);
    CHECK_EQ_U64(line, f.line);
    const uintptr_t offset = reinterpret_cast<uintptr_t>(at) - base_of(SYMBOLS_LATE_LIBRARY);
    dlclose(late.handle);

    // Unloaded: the address is in no module. Loaded again (perhaps elsewhere): found again.
    CHECK_EQ_U64(0, orvane_symbols_resolve_frame(at, &f));
    late = open_fixture(SYMBOLS_LATE_LIBRARY, "late");
    if (!late.call_site)
        return;
    at = late.call_site(&line);
    CHECK_EQ_U64(ORVANE_SYMBOLS_MODULE | ORVANE_SYMBOLS_FUNCTION | ORVANE_SYMBOLS_LINE,
                 orvane_symbols_resolve_frame(at, &f));
    CHECK_EQ("late_call_site", f.function);
    CHECK_EQ_U64(offset, f.module_offset);
    dlclose(late.handle);
}

// --- A signal handler on a thread inside the library ---------------------------------------

namespace {

char* guarded_page;
size_t page_size;
char handler_text[512];
int handler_runs;

void on_fault(int, siginfo_t* info, void*)
{
    const char* at = static_cast<const char*>(info->si_addr);
    if (at < guarded_page || at >= guarded_page + page_size)
        abort();
    // The interrupted call holds the lock: this one must neither wait for it nor enter libdwfl.
    const void* frames[] = {named_caller(5), nullptr};
    orvane_symbols_format(frames, handler_text, sizeof handler_text);
    ++handler_runs;
    mprotect(guarded_page, page_size, PROT_READ | PROT_WRITE);
}

} // namespace

TEST_CASE(a_handler_formats_while_its_thread_holds_the_lock)
{
    // The trace runs onto a page the call can read only after the handler has run: the fault
    // comes while the formatter reads its frames, its lock held.
    page_size = size_t(sysconf(_SC_PAGESIZE));
    char* pages = static_cast<char*>(
        mmap(nullptr, 2 * page_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (!CHECK(pages != MAP_FAILED))
        return;
    guarded_page = pages + page_size;
    const void** frames = reinterpret_cast<const void**>(guarded_page) - 1;
    frames[0] = named_caller(6);
    frames[1] = frames[0];
    frames[2] = nullptr;
    mprotect(guarded_page, page_size, PROT_NONE);

    struct sigaction action, previous;
    memset(&action, 0, sizeof action);
    action.sa_sigaction = on_fault;
    action.sa_flags = SA_SIGINFO;
    sigaction(SIGSEGV, &action, &previous);
    handler_runs = 0;
    char text[1024];
    orvane_symbols_format(frames, text, sizeof text);
    sigaction(SIGSEGV, &previous, nullptr);

    CHECK_EQ_U64(1, handler_runs);
    Dl_info info;
    dladdr(frames[0], &info);
    char expected[512];
    snprintf(expected, sizeof expected, "#0   symbols_linux_test+0x%llx\n",
             (unsigned long long)(reinterpret_cast<uintptr_t>(named_caller(5)) -
                                  reinterpret_cast<uintptr_t>(info.dli_fbase)));
    CHECK_EQ(expected, handler_text);
    // The interrupted call went on as usual, with names.
    CHECK(strstr(text, "#1   symbols_linux_test  (anonymous namespace)::named_caller(int)  linux_test.cpp:") != nullptr);
    munmap(pages, 2 * page_size);
}

// --- Several threads ------------------------------------------------------------------------

namespace {

struct shared_trace {
    const void* frames[8];
    char expected[2048];
    int mismatches;
    pthread_mutex_t mutex;
};

void* format_many(void* arg)
{
    shared_trace& t = *static_cast<shared_trace*>(arg);
    char text[2048];
    for (int i = 0; i < 200; ++i) {
        orvane_symbols_format(t.frames, text, sizeof text);
        if (strcmp(text, t.expected) != 0) {
            pthread_mutex_lock(&t.mutex);
            ++t.mismatches;
            pthread_mutex_unlock(&t.mutex);
        }
    }
    return nullptr;
}

// Loads and unloads a library while the others format: each load makes libdwfl hear of the
// modules again, under their feet.
void* load_and_unload(void*)
{
    for (int i = 0; i < 50; ++i) {
        void* h = dlopen(SYMBOLS_LATE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        int line = 0;
        auto call_site = h ? reinterpret_cast<call_site_fn>(dlsym(h, "late_call_site")) : nullptr;
        if (call_site) {
            const void* frames[] = {call_site(&line), nullptr};
            char text[512];
            orvane_symbols_format(frames, text, sizeof text);
        }
        if (h)
            dlclose(h);
    }
    return nullptr;
}

} // namespace

TEST_CASE(threads_format_at_once)
{
    static shared_trace t;
    t.mismatches = 0;
    pthread_mutex_init(&t.mutex, nullptr);
    int on_stack = 0;
    const void* frames[] = {named_caller(3), return_address_here(), reinterpret_cast<const void*>(&strlen),
                            &on_stack, nullptr};
    memcpy(t.frames, frames, sizeof frames);
    orvane_symbols_format(t.frames, t.expected, sizeof t.expected);
    CHECK(strstr(t.expected, "named_caller(int)  linux_test.cpp:") != nullptr);

    pthread_t threads[5];
    for (int i = 0; i < 4; ++i)
        pthread_create(&threads[i], nullptr, format_many, &t);
    pthread_create(&threads[4], nullptr, load_and_unload, nullptr);
    for (pthread_t thread : threads)
        pthread_join(thread, nullptr);
    CHECK_EQ_U64(0, t.mismatches);
    pthread_mutex_destroy(&t.mutex);
}

// --- The throw-machinery skip ------------------------------------------------------------------

namespace {

// The address `offset` bytes into an export of the loaded library whose soname is `library`.
const void* inside(const char* library, const char* name, size_t offset = 8)
{
    void* h = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
    const char* start = h ? static_cast<const char*>(dlsym(h, name)) : nullptr;
    if (h)
        dlclose(h);
    CHECK(start != nullptr);
    return start ? start + offset : nullptr;
}

size_t format_skipping(const void* const* frames, char* text, size_t size)
{
    return orvane_symbols_format_with(frames, ORVANE_SYMBOLS_SKIP_THROW_MACHINERY, text, size);
}

} // namespace

TEST_CASE(skip_leaves_out_the_leading_machinery_only)
{
    const void* caller = named_caller(4);
    const void* throw_ = inside("libstdc++.so.6", "__cxa_throw");
    const void* rethrow = inside("libstdc++.so.6", "__cxa_rethrow");
    const void* helper = inside("libstdc++.so.6", "_ZSt20__throw_out_of_rangePKc");
    const void* raise = inside("libgcc_s.so.1", "_Unwind_RaiseException");
    const void* resume = inside("libgcc_s.so.1", "_Unwind_Resume_or_Rethrow");
    // Any of libstdc++'s code in the leading run counts: its own functions that call its throw
    // helpers (std::string::substr), and the split-off parts of those helpers, which no
    // symbol covers (std::__throw_out_of_range_fmt's ".cold" part).
    const void* begin_catch = inside("libstdc++.so.6", "__cxa_begin_catch");
    // The C library is not the throw machinery: ends the run like any other frame.
    const void* in_libc = inside("libc.so.6", "malloc");
    const void* no_module = reinterpret_cast<const void*>(0x10);

    char only_caller[512];
    const void* alone[] = {caller, nullptr};
    orvane_symbols_format(alone, only_caller, sizeof only_caller);
    CHECK(strstr(only_caller, "#0   symbols_linux_test  (anonymous namespace)::named_caller(int)  ") == only_caller);

    struct {
        const void* frames[6];
        size_t first; // index of the frame written as #0; 6 for an empty text
    } const cases[] = {
        {{raise, throw_, caller, nullptr}, 2},
        {{raise, resume, rethrow, caller, nullptr}, 3},
        {{throw_, helper, caller, nullptr}, 2},
        {{caller, throw_, nullptr}, 0},          // machinery further out is written
        {{begin_catch, throw_, caller, nullptr}, 2},
        {{in_libc, throw_, caller, nullptr}, 0},
        {{no_module, throw_, caller, nullptr}, 0},
        {{raise, throw_, nullptr}, 6},           // nothing but machinery: empty
    };
    for (const auto& c : cases) {
        char skipped[2048], whole[2048];
        format_skipping(c.frames, skipped, sizeof skipped);
        if (c.first == 6) {
            CHECK_EQ("", skipped);
            continue;
        }
        orvane_symbols_format(c.frames + c.first, whole, sizeof whole);
        if (!CHECK_EQ(whole, skipped))
            printf("    case starting at %zu\n", c.first);
    }
}

// A throw of the standard library captured as a throw hook captures it: in an interposer of
// the runtime's throw entry point, which forwards to the runtime's own.
namespace {

void* thrown_frames[64];
int thrown_count;
bool capturing;

} // namespace

// Visible: the build hides what is not marked, and a hidden definition interposes nothing.
extern "C" __attribute__((visibility("default"))) void __cxa_throw(void* object, std::type_info* type,
                                                                  void (*destroy)(void*))
{
    typedef void (*throw_fn)(void*, std::type_info*, void (*)(void*));
    static throw_fn next = reinterpret_cast<throw_fn>(dlsym(RTLD_NEXT, "__cxa_throw"));
    if (capturing) {
        capturing = false;
        thrown_count = backtrace(thrown_frames, 63);
        thrown_frames[thrown_count] = nullptr;
    }
    next(object, type, destroy);
    __builtin_unreachable();
}

namespace {

bool in_libstdcxx(const void* address)
{
    Dl_info info;
    return dladdr(address, &info) && info.dli_fname && strstr(info.dli_fname, "/libstdc++.so");
}

int helper_line;
TEST_FRAME void helper_caller(int value)
{
    helper_line = __LINE__ + 2;
    if (value)
        std::__throw_out_of_range("helper_caller");
}

} // namespace

TEST_CASE(skip_on_a_standard_library_throw)
{
    capturing = true;
    thrown_count = 0;
    try {
        helper_caller(1);
    } catch (const std::out_of_range&) {
    }
    if (!CHECK(thrown_count > 2))
        return;
    // From the runtime's frames on: the hook is this program's, not machinery (and a sanitizer
    // runtime may add a hook of its own after it).
    const void* const* trace = const_cast<const void* const*>(thrown_frames);
    while (*trace && !in_libstdcxx(*trace))
        ++trace;
    char whole[4096], skipped[4096];
    orvane_symbols_format(trace, whole, sizeof whole);
    format_skipping(trace, skipped, sizeof skipped);
    CHECK(strstr(whole, "#0   libstdc++.so.6  std::__throw_out_of_range(char const*)") == whole);
    // The C library's start-up frames, further out, are named without symbol versions.
    CHECK(strchr(whole, '@') == nullptr);
    char expected[256];
    snprintf(expected, sizeof expected,
             "#0   symbols_linux_test  (anonymous namespace)::helper_caller(int)  linux_test.cpp:%d\n"
             "#1   symbols_linux_test  skip_on_a_standard_library_throw()  linux_test.cpp:",
             helper_line);
    if (!CHECK(strncmp(skipped, expected, strlen(expected)) == 0))
        printf("    whole:\n%s    skipped:\n%s", whole, skipped);
    // libstdc++ has no debug information here: looking for it stays on this machine, and does
    // not load the debuginfod client (and its HTTP stack) into the process.
    CHECK(dlopen("libdebuginfod.so.1", RTLD_LAZY | RTLD_NOLOAD) == nullptr);
}
