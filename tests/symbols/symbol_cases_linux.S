/* Symbols that put libdwfl's choice of a name to the test (symbol_names_linux.cpp sweeps every
 * address of this library): symbols without a size that share an address, or lie below one of
 * a better binding; sized symbols that overlap, alias one another with other sizes and
 * bindings; and a symbol without a size in a section of its own. Each case comes four times
 * under other names: the linker orders a table's global symbols by their names' hash, and
 * libdwfl's choice among equals follows that order. */
#define CASES(p)                                                   \
    .p2align 4;                                                    \
    .globl  p##_equal_global;                                      \
    .weak   p##_equal_weak;                                        \
p##_equal_global:                                                  \
p##_equal_weak:                                                    \
    .skip 16;                                                      \
    .globl  p##_low_global;                                        \
p##_low_global:                                                    \
    .skip 16;                                                      \
    .weak   p##_high_weak;                                         \
p##_high_weak:                                                     \
    .skip 16;                                                      \
    .p2align 6;                                                    \
    .globl  p##_outer_global;                                      \
    .type   p##_outer_global, @function;                           \
    .weak   p##_inner_weak;                                        \
    .type   p##_inner_weak, @function;                             \
p##_outer_global:                                                  \
    .skip 32;                                                      \
p##_inner_weak:                                                    \
    .skip 32;                                                      \
    .size   p##_outer_global, 64;                                  \
    .size   p##_inner_weak, 16;                                    \
    .p2align 6;                                                    \
    .globl  p##_alias_global;                                      \
    .type   p##_alias_global, @function;                           \
    .weak   p##_alias_weak;                                        \
    .type   p##_alias_weak, @function;                             \
    .globl  p##_alias_long;                                        \
    .type   p##_alias_long, @function;                             \
    .globl  p##_alias_short;                                       \
    .type   p##_alias_short, @function;                            \
p##_alias_global:                                                  \
p##_alias_weak:                                                    \
p##_alias_long:                                                    \
p##_alias_short:                                                   \
    .skip 64;                                                      \
    .size   p##_alias_global, 32;                                  \
    .size   p##_alias_weak, 32;                                    \
    .size   p##_alias_long, 48;                                    \
    .size   p##_alias_short, 16

    .text
unsized_local:
    ret
    CASES(a)
    CASES(b)
    CASES(c)
    CASES(d)

    .section .rodata
    .globl  data_label
data_label:
    .byte 1, 2, 3, 4
    .section .note.GNU-stack, "", @progbits
