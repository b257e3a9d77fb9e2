/* Tables bounded by linker-sorted sections.
 *
 * The linker merges every section named ".CRT$X<letters>" into one, sorted by the part after
 * the '$'. A table therefore is the entries that compilers emit into ".CRT$XCU" (C++ static
 * initialisers), ".CRT$XDU" (thread_local initialisers) or ".CRT$XL?" (TLS callbacks), framed
 * by a first entry in ".CRT$X?A" and a last in ".CRT$X?Z" defined by this runtime. */
#ifndef ORVANE_RUNTIME_SECTIONS_H
#define ORVANE_RUNTIME_SECTIONS_H

#define ORVANE_CRT_SECTION(name) __declspec(allocate(name))

#pragma section(".CRT$XIA", long, read)
#pragma section(".CRT$XIZ", long, read)
#pragma section(".CRT$XCA", long, read)
#pragma section(".CRT$XCZ", long, read)
#pragma section(".CRT$XDA", long, read)
#pragma section(".CRT$XDZ", long, read)
#pragma section(".CRT$XLA", long, read)
#pragma section(".CRT$XLC", long, read)
#pragma section(".CRT$XLD", long, read)
#pragma section(".CRT$XLZ", long, read)

typedef void(__cdecl *orvane_pvfv)(void);
typedef int(__cdecl *orvane_pifv)(void);

#endif
