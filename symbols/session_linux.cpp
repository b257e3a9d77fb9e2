#include "session.h"

#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <string.h>
#include <unistd.h>

#include "debuginfo_linux.h"
#include "text.h"

namespace orvane_symbols {
namespace {

pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
// Set while this thread holds the lock: a signal handler that formats on this thread must not
// wait for it.
thread_local bool holding;

Dwfl* dwfl;
// The loader's count of unloads that the records and libdwfl's modules were made under.
unsigned long long records_unloads;
bool records_valid;

char* debuginfo_path;
const Dwfl_Callbacks callbacks = {
    dwfl_linux_proc_find_elf,
    find_debuginfo,
    nullptr,
    &debuginfo_path,
};

// After an unload every record goes, and libdwfl forgets every module: another object may be
// loaded where one was, and modules are read again as their addresses come up.
void forget_modules(unsigned long long unloads)
{
    clear_modules();
    if (dwfl) {
        dwfl_report_begin(dwfl);
        dwfl_report_end(dwfl, nullptr, nullptr);
    }
    records_unloads = unloads;
    records_valid = true;
}

// At dlclose of the library's last reference, and at exit: libdwfl's state goes with the
// library, its open files and the DWARF it read. Left alone when a thread is inside a call (a
// process that exits while one formats loses nothing by it); a call that comes later begins a
// new state.
__attribute__((destructor)) void end_dwfl()
{
    if (holding || pthread_mutex_trylock(&lock) != 0)
        return;
    clear_modules();
    records_valid = false;
    if (dwfl)
        dwfl_end(dwfl);
    dwfl = nullptr;
    pthread_mutex_unlock(&lock);
}

} // namespace

session::session() : locked_(false), dwfl_(nullptr), held_count_(0), checked_count_(0)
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

session::session(loader_only) : locked_(false), dwfl_(nullptr), held_count_(0), checked_count_(0)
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

void session::hold(void* handle)
{
    if (!handle)
        return;
    if (held_count_ < max_modules)
        held_[held_count_++] = handle;
    else
        dlclose(handle);
}

bool session::hold_module(const void* address, loaded_module& out)
{
    module_record* r = dwfl_ ? held_record(reinterpret_cast<uintptr_t>(address)) : nullptr;
    // Without a record (no memory for one, or no module there): module and offset at least.
    if (!r)
        return hold_from_loader(address, out);
    out.path = r->path;
    out.base = r->base;
    out.bias = r->bias;
    out.record = r;
    return true;
}

module_record* session::held_record(uintptr_t address)
{
    // Held by this session already: the common case, every frame of a module after its first.
    for (size_t i = 0; i < checked_count_; ++i)
        if (checked_[i]->contains(address))
            return checked_[i];

    // A record made before: right if nothing was unloaded since. The loader's count is read
    // after the hold, so that the module held is the one the record describes.
    if (module_record* r = records_valid ? find_module(address) : nullptr) {
        if (r->program) {
            if (checked_count_ < max_checked)
                checked_[checked_count_++] = r;
            return r;
        }
        void* handle = dlopen(r->path, RTLD_LAZY | RTLD_NOLOAD);
        if (loader_unloads() == records_unloads) {
            hold(handle);
            if (checked_count_ < max_checked)
                checked_[checked_count_++] = r;
            return r;
        }
        if (handle)
            dlclose(handle);
    }

    // The loader's list, then a hold of what it named, valid if nothing was unloaded in
    // between. A few tries: other threads may be loading and unloading meanwhile.
    for (int attempt = 0; attempt < 3; ++attempt) {
        loader_view view;
        if (!scan_loader(address, view) || !view.record)
            return nullptr;
        module_record* r = view.record;
        void* handle = r->program ? nullptr : dlopen(r->path, RTLD_LAZY | RTLD_NOLOAD);
        if (!r->program && loader_unloads() != view.unloads) {
            if (handle)
                dlclose(handle);
            free_module(r);
            continue;
        }
        hold(handle);
        if (!records_valid || view.unloads != records_unloads) {
            // The records this session checked are gone with the others; its holds stay.
            forget_modules(view.unloads);
            checked_count_ = 0;
        }
        if (!add_module(r))
            return nullptr;
        if (checked_count_ < max_checked)
            checked_[checked_count_++] = r;
        return r;
    }
    return nullptr;
}

bool session::hold_from_loader(const void* address, loaded_module& out)
{
    Dl_info info;
    link_map* map = nullptr;
    if (!dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) || !info.dli_fbase || !map)
        return false;
    out.base = reinterpret_cast<uintptr_t>(info.dli_fbase);
    out.bias = map->l_addr;
    out.path = map->l_name ? map->l_name : "";
    out.record = nullptr;
    if (!out.path[0]) {
        // The main program has no name in the loader's list.
        if (!program_[0]) {
            ssize_t n = readlink("/proc/self/exe", program_, sizeof program_ - 1);
            program_[n > 0 ? n : 0] = '\0';
        }
        out.path = program_;
        return true; // and is never unloaded
    }
    hold(dlopen(out.path, RTLD_LAZY | RTLD_NOLOAD));
    return true;
}

Dwfl_Module* session::dwfl_module(const loaded_module& module)
{
    module_record* r = module.record;
    if (!dwfl_ || !r || !r->path[0])
        return nullptr;
    if (!r->dwfl_tried) {
        r->dwfl_tried = true;
        // Only the modules a trace touches are read: the loader says where the file lies, and
        // libdwfl reads no more than its headers until a name or a line is asked for.
        dwfl_report_begin_add(dwfl_);
        r->dwfl = dwfl_report_elf(dwfl_, base_name(r->path), r->path, -1, r->bias, false);
        dwfl_report_end(dwfl_, nullptr, nullptr);
    }
    return r->dwfl;
}

} // namespace orvane_symbols
