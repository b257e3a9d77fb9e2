/* Symbols the compiler expects from the static CRT that no DLL of the C runtime exports. */

/* Any image that uses floating point names this symbol; its value is never read. */
int _fltused = 0x9875;

/* The vftable of std::type_info. RTTI type descriptors point at it, and nothing calls through
 * it: type descriptors are static data that is never destroyed. Its one slot stands for the
 * virtual destructor. */
static void *__cdecl type_info_scalar_deleting_destructor(void *self, unsigned flags)
{
    (void)flags;
    return self;
}
const void *const type_info_vftable[1] __asm__("??_7type_info@@6B@") = {
    (const void *)type_info_scalar_deleting_destructor,
};
