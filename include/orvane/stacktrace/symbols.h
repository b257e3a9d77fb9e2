/* orvane_symbols: names and source lines for the addresses of a stack trace.
 *
 * A C interface, usable from C and from either C++ ABI: nothing crosses it but plain C types,
 * and nothing it returns was allocated for the caller. Every function may be called from any
 * thread at any time, also while other code in the process uses DbgHelp: the library keeps
 * DbgHelp behind a lock of its own, on a process handle of its own (see symbols/README.md). On
 * Linux it reads DWARF and symbol tables through elfutils' libdwfl, behind a lock of its own.
 * Texts are UTF-8, always NUL-terminated, cut short when they do not fit their field.
 * A call made on a thread that is already inside one of these functions (a vectored handler or
 * an unhandled-exception filter running for a fault inside it) never waits for the lock, which
 * that thread holds: it answers with module and offset only. */
#ifndef ORVANE_STACKTRACE_SYMBOLS_H
#define ORVANE_STACKTRACE_SYMBOLS_H

#include <stddef.h>
#include <stdint.h>

#include <orvane/stacktrace/export.h>

#ifdef __cplusplus
extern "C" {
#endif

/* What orvane_symbols_resolve found: an or-ed set of these; 0 when the address lies in no
 * loaded module. */
#define ORVANE_SYMBOLS_MODULE 1u   /* module and module_offset */
#define ORVANE_SYMBOLS_FUNCTION 2u /* function and function_offset */
#define ORVANE_SYMBOLS_LINE 4u     /* file and line */

typedef struct orvane_symbols_frame {
    const void* address;      /* the address as given */
    char module[128];         /* file name of the module holding it, without its folder */
    uint64_t module_offset;   /* address - the module's base */
    char function[512];       /* as the debug information names it (or an export name) */
    uint64_t function_offset; /* address - the function's first byte */
    char file[520];           /* source file, as the debug information spells its path */
    uint32_t line;            /* source line, 1-based */
} orvane_symbols_frame;

/* Resolves a code address (a function's address, an instruction). Fills every field of *out,
 * "" and 0 for the parts not found, and returns which parts were found. out must not be null;
 * any address is accepted (null, unmapped, not code). */
ORVANE_API(symbols) unsigned orvane_symbols_resolve(const void* address, orvane_symbols_frame* out);

/* The same for a return address out of a stack trace: function and line are those of the call
 * just before it, which is the line that made the call; the offsets stay relative to the
 * address as given. */
ORVANE_API(symbols) unsigned orvane_symbols_resolve_frame(const void* return_address,
                                                          orvane_symbols_frame* out);

/* The same for a return address, with the calls that the compiler inlined at it: one entry per
 * function, innermost first. Entry 0 names the innermost inlined function, with the source line
 * of the call just before the return address; each next entry names the function that the one
 * before was inlined into, with the line of that inlined call; the last entry names the function
 * that holds the code, as orvane_symbols_resolve_frame does, but with the line of its outermost
 * inlined call. Without inlined calls the chain is that one entry, exactly as
 * orvane_symbols_resolve_frame fills it. Every entry has the module fields and the offsets of
 * the address. Fills at most `count` entries of `out`, innermost first, and returns how many the
 * chain has (0 when the address lies in no module): call again with more room when that is more
 * than count. out may be null when count is 0. */
ORVANE_API(symbols) size_t orvane_symbols_resolve_frame_chain(const void* return_address, orvane_symbols_frame* out,
                                                              size_t count);

/* Writes a frame buffer as text, one line a frame (index, module, function, file:line; less
 * where less is known; "??" for an address in no module):
 *
 *     #0   app.exe  parse_port  config.cpp:21
 *     #1   app.exe  parse_config+0x1d
 *     #2   engine.dll+0x1a2b
 *     #3   ??  0x1
 *
 * A frame with inlined calls takes a line per function of its chain (see
 * orvane_symbols_resolve_frame_chain), innermost first, all with the frame's index; every line
 * but the last ends in "  (inlined)":
 *
 *     #4   app.exe  std::vector<int>::at  stl_vector.h:1098  (inlined)
 *     #4   app.exe  element_seven  values.cpp:12
 *
 * frames: return addresses, innermost first, ended by a null entry (at most the first 512 are
 * written), as orvane_stacktrace_impl_current_exception_stacktrace() gives them; null gives an
 * empty text. Writes at most `size` bytes to `buffer`, always ending in a NUL when size > 0
 * (buffer may be null when size is 0). Returns the size the whole text needs, its NUL included:
 * when that is more than size, the text was cut after size - 1 bytes; call again with at least
 * that much. */
ORVANE_API(symbols) size_t orvane_symbols_format(const void* frames, char* buffer, size_t size);

/* Flags of orvane_symbols_format_with. */
/* Leave out the leading frames of the throw machinery: frames in the system's raise and
 * dispatch code (ntdll.dll, kernelbase.dll, kernel32.dll), and the C++ runtime's throw functions
 * of either ABI (_CxxThrowException of vcruntime140.dll, vcruntime140d.dll, ucrtbase.dll or
 * msvcrt.dll, and msvcp140[d].dll's std::_X* and std::_Throw_* helpers; libgcc_s_seh-1.dll's
 * unwinder entry points, and any frame of libstdc++-6.dll, whose throws on its callers' behalf
 * pass its __cxa_throw, its std::__throw_* helpers and its own functions; on Linux the same of
 * libgcc_s.so.1 and libstdc++.so.6, and the throw library's hooks). The first line left,
 * numbered #0, is then the function that threw (for the standard library's throws, the code
 * that called it).
 * Frames after the first other one are all written, machinery or not; a trace made of nothing
 * else gives an empty text. Runtime functions are told without debug information (by the export
 * that starts where the frame's function starts), so runtime DLLs shipped without it count. */
#define ORVANE_SYMBOLS_SKIP_THROW_MACHINERY 1u
/* Write every frame as module+offset with the module's identity, and no names, for reading
 * later on another machine (tools/orvane-symbolize; README: Reading GCC-ABI traces on Windows):
 *
 *     #0   app.exe+0x1a2b  {pe 5f3c1a2b 4d000}
 *     #1   engine.dll+0x2f10  {pe 5f3c19e0 27000}
 *     #2   ??  0x1
 *
 * Windows: {pe TIMESTAMP SIZE}, the time stamp (8 hex digits) and SizeOfImage (hex) of the loaded
 * image's PE header, which with the file name are what symbol stores key an image by. Linux:
 * {elf BUILDID}, the GNU build id (hex) of the loaded object, or {elf} when it has none. The
 * offset is that of the return address from the module's base, as in the other lines; the call
 * is the byte before it. One line a frame: no inline chains.
 * Reads only the loader's tables and the loaded images' headers: no DbgHelp, no libdwfl, no lock
 * of the library, no memory of the heap; so it also works in a dying process, from a handler on a
 * thread that is inside another call of the library, and while another thread is stuck in one.
 * Combines with ORVANE_SYMBOLS_SKIP_THROW_MACHINERY. */
#define ORVANE_SYMBOLS_MODULE_OFFSETS 2u

/* orvane_symbols_format with options: an or-ed set of the flags above (0 writes the same text
 * as orvane_symbols_format; unknown flags are ignored). */
ORVANE_API(symbols) size_t orvane_symbols_format_with(const void* frames, unsigned flags, char* buffer,
                                                      size_t size);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif
