/* The runtime's internal interface between its files. Nothing here is exported from a module. */
#ifndef ORVANE_RUNTIME_RUNTIME_H
#define ORVANE_RUNTIME_RUNTIME_H

#ifdef __cplusplus
extern "C" {
#endif

/* Runs the module's C and C++ static initialisers; 0 when a C initialiser failed. */
int orvane_run_static_initializers(void);

/* Prepares the module's atexit list; 0 when its memory could not be had. */
int orvane_exit_list_init(void);
/* Runs the module's atexit list, newest entry first, and empties it. */
void orvane_exit_list_run(void);

#ifdef __cplusplus
}
#endif

#endif
