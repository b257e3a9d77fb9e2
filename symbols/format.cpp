#include <orvane/stacktrace/symbols.h>

#include "machinery.h"
#include "module_identity.h"
#include "resolve.h"
#include "text.h"

namespace {

// The frame buffer layout of the throw library: at most 512 entries, the last one null.
const size_t max_frames = 512;

// The entries of an inline chain asked for at a time: on the stack of a thread that may be
// ending by a crash report, so a few; longer chains are asked for again from where they stopped.
const size_t chain_batch = 8;

void write_frame(orvane_symbols::text& out, size_t index, const orvane_symbols_frame& f, unsigned found,
                 bool inlined)
{
    out.put("#");
    out.put_decimal(index, 3);
    out.put(" ");
    if (!(found & ORVANE_SYMBOLS_MODULE)) {
        out.put("??  0x");
        out.put_hex(reinterpret_cast<uint64_t>(f.address));
    } else if (!(found & ORVANE_SYMBOLS_FUNCTION)) {
        out.put(f.module);
        out.put("+0x");
        out.put_hex(f.module_offset);
    } else {
        out.put(f.module);
        out.put("  ");
        out.put(f.function);
        if (found & ORVANE_SYMBOLS_LINE) {
            out.put("  ");
            out.put(orvane_symbols::base_name(f.file));
            out.put(":");
            out.put_decimal(f.line, 0);
        } else {
            out.put("+0x");
            out.put_hex(f.function_offset);
        }
    }
    if (inlined)
        out.put("  (inlined)");
    out.put("\n");
}

// A frame: a line per function of its inline chain, innermost first.
void write_chain(orvane_symbols::session& s, orvane_symbols::text& out, size_t index, const void* address)
{
    orvane_symbols_frame chain[chain_batch];
    size_t total = orvane_symbols::resolve_chain(s, address, 0, chain, chain_batch);
    if (total == 0) {
        orvane_symbols_frame frame;
        write_frame(out, index, frame, orvane_symbols::resolve(s, address, true, frame), false);
        return;
    }
    for (size_t first = 0; first < total; first += chain_batch) {
        if (first > 0)
            total = orvane_symbols::resolve_chain(s, address, first, chain, chain_batch);
        for (size_t i = 0; i < chain_batch && first + i < total; ++i)
            write_frame(out, index, chain[i], orvane_symbols::found_in(chain[i]), first + i + 1 < total);
    }
}

// A frame for reading offline: module+offset and the module's identity, no names.
void write_identified(orvane_symbols::text& out, size_t index, const void* address)
{
    out.put("#");
    out.put_decimal(index, 3);
    out.put(" ");
    orvane_symbols::module_identity m;
    if (!orvane_symbols::identify_module(address, m)) {
        out.put("??  0x");
        out.put_hex(reinterpret_cast<uint64_t>(address));
    } else {
        out.put(m.module);
        out.put("+0x");
        out.put_hex(m.offset);
        out.put("  {");
        out.put(m.identity);
        out.put("}");
    }
    out.put("\n");
}

void write_trace(orvane_symbols::session& s, orvane_symbols::text& out, const void* const* entries,
                 unsigned flags)
{
    size_t first = 0;
    // Only the leading run: machinery further out (a catch block that raised again, a
    // callback from system code) is part of how the thrower was reached.
    if (flags & ORVANE_SYMBOLS_SKIP_THROW_MACHINERY)
        while (first < max_frames && entries[first] && orvane_symbols::throw_machinery(s, entries[first]))
            ++first;
    for (size_t i = first; i < max_frames && entries[i]; ++i) {
        if (flags & ORVANE_SYMBOLS_MODULE_OFFSETS)
            write_identified(out, i - first, entries[i]);
        else
            write_chain(s, out, i - first, entries[i]);
    }
}

} // namespace

extern "C" ORVANE_API(symbols) size_t orvane_symbols_format_with(const void* frames, unsigned flags,
                                                                 char* buffer, size_t size)
{
    orvane_symbols::text out(buffer, size);
    const void* const* entries = static_cast<const void* const*>(frames);
    if (entries && entries[0] && (flags & ORVANE_SYMBOLS_MODULE_OFFSETS)) {
        // Names are read later, elsewhere: nothing here may wait for the symbol reader's lock
        // or set the reader up, in a dying process least of all.
        orvane_symbols::session s{orvane_symbols::session::loader_only{}};
        write_trace(s, out, entries, flags);
    } else if (entries && entries[0]) {
        // One session for the whole trace: a trace is resolved against one state of the
        // symbol reader, and the lock is taken once rather than a time per frame.
        orvane_symbols::session s;
        write_trace(s, out, entries, flags);
    }
    return out.finish();
}

extern "C" ORVANE_API(symbols) size_t orvane_symbols_format(const void* frames, char* buffer, size_t size)
{
    return orvane_symbols_format_with(frames, 0, buffer, size);
}

// One pair of entry points for both platforms' lookup: a call is one session, its lock taken once.
extern "C" {

ORVANE_API(symbols) unsigned orvane_symbols_resolve(const void* address, orvane_symbols_frame* out)
{
    if (!out)
        return 0;
    orvane_symbols::session s;
    return orvane_symbols::resolve(s, address, false, *out);
}

ORVANE_API(symbols) unsigned orvane_symbols_resolve_frame(const void* return_address,
                                                          orvane_symbols_frame* out)
{
    if (!out)
        return 0;
    orvane_symbols::session s;
    return orvane_symbols::resolve(s, return_address, true, *out);
}

ORVANE_API(symbols) size_t orvane_symbols_resolve_frame_chain(const void* return_address, orvane_symbols_frame* out,
                                                              size_t count)
{
    if (!out)
        count = 0;
    orvane_symbols::session s;
    return orvane_symbols::resolve_chain(s, return_address, 0, out, count);
}

} // extern "C"
