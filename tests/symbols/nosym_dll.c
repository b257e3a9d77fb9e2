/* A DLL built without debug information and without exports: an address inside it has a
 * module but nothing more. */
int nosym_dll_value = 7;
