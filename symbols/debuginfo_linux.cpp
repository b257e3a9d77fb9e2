/*
 * Finds a module's separate debug file for libdwfl. The build-ID search goes first; if it yields
 * no descriptor, three paths are built from the module's folder and its debuglink name. A
 * candidate from those paths counts only when the CRC-32 of its whole content equals the recorded
 * one. The result is an open descriptor, or -1.
 */
#include "debuginfo_linux.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace orvane_symbols {
namespace {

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
    // Reading left the offset at the end; the caller hands this same descriptor on, so it must
    // start at 0 again.
    return lseek(fd, 0, SEEK_SET) == 0;
}

} // namespace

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
    // The length without the slash: "/opt/a/x.so" gives 6, so the third pattern yields
    // "/usr/lib/debug/opt/a/" plus the link name.
    const int folder = int(slash - file_name);
    const char* const patterns[] = {"%.*s/%s", "%.*s/.debug/%s", "/usr/lib/debug%.*s/%s"};
    for (const char* pattern : patterns) {
        char path[4096];
        int n = snprintf(path, sizeof path, pattern, folder, file_name, debuglink);
        // Skips a path that would be cut off, and the module itself when the link carries its own
        // name.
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

} // namespace orvane_symbols
