#include "session.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "text.h"

namespace orvane_symbols {
namespace {

pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
// Set while this thread holds the lock: a signal handler that formats on this thread must not
// wait for it.
thread_local bool holding;

Dwfl* dwfl;
// The loader's count of unloads when libdwfl's modules were last checked against it.
unsigned long long checked_subs;

// The CRC-32 of a whole file, as .gnu_debuglink records it; false when it cannot be read.
bool file_crc(int fd, uint32_t& crc)
{
    static uint32_t table[256];
    if (!table[1])
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
    unsigned char block[65536];
    uint32_t c = 0xFFFFFFFFu;
    for (;;) {
        ssize_t n = read(fd, block, sizeof block);
        if (n < 0)
            return false;
        if (n == 0)
            break;
        for (ssize_t i = 0; i < n; ++i)
            c = table[(c ^ block[i]) & 0xFF] ^ (c >> 8);
    }
    crc = c ^ 0xFFFFFFFFu;
    return lseek(fd, 0, SEEK_SET) == 0;
}

// Separate debug files on this machine only: by build-id under /usr/lib/debug/.build-id, then
// the .gnu_debuglink name beside the module, in its .debug folder and under /usr/lib/debug.
// libdwfl's standard lookup would, for every module that has none (the runtimes Debian ships),
// load libdebuginfod and the thirty libraries of its HTTP client into the process (about 40 ms
// of a first trace, and servers asked over the network when DEBUGINFOD_URLS is set).
int find_debuginfo(Dwfl_Module* module, void** userdata, const char* name, Dwarf_Addr base,
                   const char* file_name, const char* debuglink, GElf_Word debuglink_crc,
                   char** debuginfo_file_name)
{
    int fd = dwfl_build_id_find_debuginfo(module, userdata, name, base, file_name, debuglink,
                                          debuglink_crc, debuginfo_file_name);
    if (fd >= 0)
        return fd;
    if (!debuglink || !debuglink[0] || !file_name || file_name[0] != '/')
        return -1;
    const char* slash = strrchr(file_name, '/');
    const int folder = int(slash - file_name);
    const char* const patterns[] = {"%.*s/%s", "%.*s/.debug/%s", "/usr/lib/debug%.*s/%s"};
    for (const char* pattern : patterns) {
        char path[4096];
        int n = snprintf(path, sizeof path, pattern, folder, file_name, debuglink);
        if (n <= 0 || size_t(n) >= sizeof path || strcmp(path, file_name) == 0)
            continue;
        fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        uint32_t crc = 0;
        if (file_crc(fd, crc) && crc == debuglink_crc) {
            *debuginfo_file_name = strdup(path);
            return fd;
        }
        close(fd);
    }
    return -1;
}

char* debuginfo_path;
const Dwfl_Callbacks callbacks = {
    dwfl_linux_proc_find_elf,
    find_debuginfo,
    nullptr,
    &debuginfo_path,
};

int read_subs(dl_phdr_info* info, size_t size, void* data)
{
    if (size >= offsetof(dl_phdr_info, dlpi_subs) + sizeof info->dlpi_subs)
        *static_cast<unsigned long long*>(data) = info->dlpi_subs;
    return 1; // the count is the same in every entry
}

// At dlclose of the library's last reference, and at exit: libdwfl's state goes with the
// library, its open files and the DWARF it read. Left alone when a thread is inside a call (a
// process that exits while one formats loses nothing by it); a call that comes later begins a
// new state.
__attribute__((destructor)) void end_dwfl()
{
    if (holding || pthread_mutex_trylock(&lock) != 0)
        return;
    if (dwfl)
        dwfl_end(dwfl);
    dwfl = nullptr;
    checked_subs = 0;
    pthread_mutex_unlock(&lock);
}

} // namespace

session::session() : locked_(false), dwfl_(nullptr), held_count_(0)
{
    program_[0] = '\0';
    if (holding)
        return;
    pthread_mutex_lock(&lock);
    locked_ = true;
    holding = true;
    if (!dwfl)
        dwfl = dwfl_begin(&callbacks);
    dwfl_ = dwfl;
}

session::session(loader_only) : locked_(false), dwfl_(nullptr), held_count_(0)
{
    program_[0] = '\0';
}

session::~session()
{
    if (locked_) {
        holding = false;
        pthread_mutex_unlock(&lock);
    }
    // After the lock: a library whose last reference this is runs its destructors, which may
    // format a trace themselves.
    for (size_t i = held_count_; i > 0; --i)
        dlclose(held_[i - 1]);
}

bool session::hold_module(const void* address, loaded_module& out)
{
    Dl_info info;
    link_map* map = nullptr;
    if (!dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) || !info.dli_fbase || !map)
        return false;
    out.base = reinterpret_cast<uintptr_t>(info.dli_fbase);
    out.bias = map->l_addr;
    out.path = map->l_name ? map->l_name : "";
    if (!out.path[0]) {
        // The main program has no name in the loader's list.
        if (!program_[0]) {
            ssize_t n = readlink("/proc/self/exe", program_, sizeof program_ - 1);
            program_[n > 0 ? n : 0] = '\0';
        }
        out.path = program_;
        return true; // and is never unloaded
    }
    if (held_count_ < max_modules)
        if (void* handle = dlopen(out.path, RTLD_LAZY | RTLD_NOLOAD))
            held_[held_count_++] = handle;
    return true;
}

Dwfl_Module* session::dwfl_module(uintptr_t address, const loaded_module& module)
{
    if (!dwfl_ || !module.path[0])
        return nullptr;
    // After an unload libdwfl forgets every module: another may be loaded where one was, and
    // modules are reported again as their addresses come up.
    unsigned long long subs = 0;
    dl_iterate_phdr(read_subs, &subs);
    if (subs != checked_subs) {
        dwfl_report_begin(dwfl_);
        dwfl_report_end(dwfl_, nullptr, nullptr);
        checked_subs = subs;
    }
    if (Dwfl_Module* known = dwfl_addrmodule(dwfl_, address))
        return known;
    // Only the modules a trace touches are read: the loader says where the file lies, and
    // libdwfl reads no more than its headers until a name or a line is asked for.
    dwfl_report_begin_add(dwfl_);
    Dwfl_Module* m = dwfl_report_elf(dwfl_, base_name(module.path), module.path, -1, module.bias, false);
    dwfl_report_end(dwfl_, nullptr, nullptr);
    return m;
}

} // namespace orvane_symbols
