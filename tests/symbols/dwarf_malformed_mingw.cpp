// The DWARF reader fed broken data: the program's own sections cut short at many lengths and
// with bytes overwritten at many places, each copy ending where an inaccessible page begins, so
// a read past a section's end faults; and a hand-written unit whose function names itself as
// its origin. Every case must end with an answer or none, never a fault or a hang.
#include <string.h>
#include <windows.h>

#include "check.h"
#include "dwarf_scopes.h"
#include "noinline.h"
#include "pe_sections_windows.h"

using namespace orvane_symbols;

extern "C" TEST_FRAME int known_function(int x)
{
    return x * 3 + 1;
}

namespace {

int data_item;

// A copy of some bytes that ends where a page that cannot be read begins.
class guarded {
public:
    guarded(const unsigned char* data, size_t size)
    {
        const size_t page = 4096, pages = (size + page - 1) / page + 1;
        base_ = static_cast<unsigned char*>(VirtualAlloc(nullptr, pages * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        DWORD old = 0;
        VirtualProtect(base_ + (pages - 1) * page, page, PAGE_NOACCESS, &old);
        bytes_ = base_ + (pages - 1) * page - size;
        if (size)
            memcpy(bytes_, data, size);
        size_ = size;
    }
    ~guarded() { VirtualFree(base_, 0, MEM_RELEASE); }
    guarded(const guarded&) = delete;
    guarded& operator=(const guarded&) = delete;

    dwarf::bytes get() const { return dwarf::bytes{bytes_, size_}; }
    unsigned char* data() { return bytes_; }

private:
    unsigned char* base_;
    unsigned char* bytes_;
    size_t size_;
};

struct own_image {
    mapped_file file;
    dwarf::sections s;
    dwarf::image_span image;
    uint32_t rvas[3]; // of a few functions of the program

    own_image() : file(), s(), image()
    {
        WCHAR path[MAX_PATH + 1];
        GetModuleFileNameW(nullptr, path, MAX_PATH + 1);
        const char* base = reinterpret_cast<const char*>(GetModuleHandleW(nullptr));
        const auto& nt = *reinterpret_cast<const IMAGE_NT_HEADERS64*>(
            base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
        if (!map_image_file(path, nt, file) || !dwarf_sections(file, s, image))
            unmap(file);
        rvas[0] = uint32_t(reinterpret_cast<const char*>(&known_function) - base);
        rvas[1] = uint32_t(reinterpret_cast<const char*>(&VirtualAlloc) - base); // outside: an import thunk or another module
        rvas[2] = uint32_t(reinterpret_cast<const char*>(&data_item) - base); // data, not code
    }
    ~own_image() { unmap(file); }
};

// Everything the reader is asked for an address: true when it named a function with a line.
bool ask(const dwarf::sections& s, dwarf::image_span image, uint32_t rva)
{
    dwarf::module m;
    if (!dwarf::open_module(s, image, m))
        return false;
    bool answered = false;
    dwarf::location where;
    if (dwarf::locate(m, rva, where)) {
        char name[512], file[520];
        uint32_t line = 0;
        for (unsigned i = 0; i < where.count; ++i) {
            dwarf::name_of(m, *where.u, where.scopes[i].die, name, sizeof name);
            dwarf::unit_file(m, *where.u, where.scopes[i].call_file, file, sizeof file);
        }
        answered = dwarf::name_of(m, *where.u, where.scopes[0].die, name, sizeof name) &&
                   dwarf::line_at(m, *where.u, rva, file, sizeof file, line);
    }
    dwarf::close_module(m);
    return answered;
}

// Runs every address through the reader with `section` of `s` replaced by `bytes`.
void ask_all(own_image& o, dwarf::bytes dwarf::sections::*section, dwarf::bytes bytes)
{
    dwarf::sections s = o.s;
    s.*section = bytes;
    for (uint32_t rva : o.rvas)
        ask(s, o.image, rva);
}

struct named_section {
    const char* name;
    dwarf::bytes dwarf::sections::*member;
};

const named_section read_sections[] = {
    {".debug_info", &dwarf::sections::info},       {".debug_abbrev", &dwarf::sections::abbrev},
    {".debug_line", &dwarf::sections::line},       {".debug_str", &dwarf::sections::str},
    {".debug_aranges", &dwarf::sections::aranges}, {".debug_line_str", &dwarf::sections::line_str},
    {".debug_rnglists", &dwarf::sections::rnglists}, {".debug_ranges", &dwarf::sections::ranges},
};

} // namespace

TEST_CASE(the_program_itself_is_read)
{
    own_image o;
    if (!CHECK(o.file.view != nullptr))
        return;
    CHECK(ask(o.s, o.image, o.rvas[0]));
    CHECK(!ask(o.s, o.image, 0));
}

TEST_CASE(sections_cut_short_give_no_answer_past_the_cut)
{
    own_image o;
    if (!CHECK(o.file.view != nullptr))
        return;
    for (const named_section& n : read_sections) {
        const dwarf::bytes whole = o.s.*n.member;
        // Lengths at the start (inside the first headers), then spread over the section.
        for (size_t cut = 0; cut < whole.size; cut += cut < 40 ? 1 : whole.size / 37 + 1) {
            guarded copy(whole.data, cut);
            ask_all(o, n.member, copy.get());
        }
    }
    // Without its units' first bytes, or without line programs, nothing is named with a line.
    const size_t cuts[] = {0, 4, 11};
    for (size_t cut : cuts) {
        guarded info(o.s.info.data, cut);
        dwarf::sections s = o.s;
        s.info = info.get();
        CHECK(!ask(s, o.image, o.rvas[0]));
    }
    dwarf::sections no_lines = o.s;
    guarded line(o.s.line.data, 0);
    no_lines.line = line.get();
    CHECK(!ask(no_lines, o.image, o.rvas[0]));
}

TEST_CASE(overwritten_bytes_give_an_answer_or_none)
{
    own_image o;
    if (!CHECK(o.file.view != nullptr))
        return;
    // 0xff: lengths and codes far out of range; 0x80: a LEB128 number that never ends; 0: an
    // early end of a list.
    const unsigned char fills[] = {0xff, 0x80, 0x00};
    for (const named_section& n : read_sections) {
        const dwarf::bytes whole = o.s.*n.member;
        if (!whole.size)
            continue;
        guarded copy(whole.data, whole.size);
        for (size_t at = 0; at < whole.size; at += at < 64 ? 3 : whole.size / 53 + 1)
            for (unsigned char fill : fills) {
                // A run of 8 bytes, so that a multi-byte field is broken whole.
                const size_t run = whole.size - at < 8 ? whole.size - at : 8;
                memset(copy.data() + at, fill, run);
                ask_all(o, n.member, copy.get());
                memcpy(copy.data() + at, whole.data + at, run);
            }
    }
}

TEST_CASE(a_function_that_is_its_own_origin)
{
    const unsigned char abbrev[] = {
        1, 0x11, 1, 0x11, 0x01, 0x12, 0x06, 0, 0,             // compile unit: low_pc, high_pc (size)
        2, 0x2e, 0, 0x11, 0x01, 0x12, 0x06, 0x31, 0x13, 0, 0, // subprogram: ..., abstract_origin
        0,
    };
    const uint64_t base = 0x140000000;
    unsigned char info[64] = {};
    size_t at = 4;
    auto put = [&](uint64_t v, int size) {
        for (int i = 0; i < size; ++i)
            info[at++] = uint8_t(v >> (8 * i));
    };
    put(4, 2);          // version
    put(0, 4);          // abbreviations at 0
    put(8, 1);          // address size
    put(1, 1);          // the unit's DIE
    put(base + 0x1000, 8);
    put(0x100, 4);
    const size_t function = at;
    put(2, 1);          // the function, its own origin
    put(base + 0x1000, 8);
    put(0x10, 4);
    put(function, 4);
    put(0, 1);          // the end of the unit's children
    const size_t end = at;
    at = 0;
    put(end - 4, 4);
    guarded i(info, end), a(abbrev, sizeof abbrev);
    dwarf::sections s = {};
    s.info = i.get();
    s.abbrev = a.get();
    dwarf::module m;
    if (!CHECK(dwarf::open_module(s, dwarf::image_span{base, 0x10000}, m)))
        return;
    dwarf::location where;
    if (CHECK(dwarf::locate(m, 0x1008, where))) {
        char name[64];
        CHECK(!dwarf::name_of(m, *where.u, where.scopes[0].die, name, sizeof name));
        char file[64];
        uint32_t line = 0;
        CHECK(!dwarf::line_at(m, *where.u, 0x1008, file, sizeof file, line));
    }
    CHECK(!dwarf::locate(m, 0x1010, where));
    dwarf::close_module(m);
}
