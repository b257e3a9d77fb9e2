/* A trace record: the frame buffer that a slot hands out (frame_buffer.h), followed by a tail that
 * says who holds the record. The slot whose throw filled it holds it; in the GCC ABI so does the
 * thrown object that carries it (carried_trace.h) until the object is freed, and so does the slot
 * of any thread that throws that object again. The last holder to let go frees it; a record is
 * filled again in place only while its slot is its one holder, so a trace that an object carries
 * never changes under a reader on another thread.
 *
 * Plain C: the release when an object is freed (carried_trace_drop.c) runs, on Windows, in the
 * entry DLL, which stays mapped after the library is unloaded. */
#ifndef ORVANE_THROWTRACE_TRACE_RECORD_H
#define ORVANE_THROWTRACE_TRACE_RECORD_H

#include <stdint.h>

#define ORVANE_TRACE_FRAMES_BYTES 4096
/* "orvTRC01": a record of this layout, told apart from whatever else a header word may hold. */
#define ORVANE_TRACE_RECORD_MAGIC 0x3130435254767266ull

struct orvane_trace_record_tail {
    uint64_t magic;
    uint32_t holders; /* atomic */
    uint32_t reserved;
    /* The carrying object's own destructor, which the release calls in its place. */
    void (*object_destructor)(void *);
};

#define ORVANE_TRACE_RECORD_BYTES (ORVANE_TRACE_FRAMES_BYTES + sizeof(struct orvane_trace_record_tail))

static inline struct orvane_trace_record_tail *orvane_trace_record_tail_of(const void *record)
{
    return (struct orvane_trace_record_tail *)((char *)record + ORVANE_TRACE_FRAMES_BYTES);
}

/* What a thrown object that carries a record gets as its destructor (carried_trace_drop.c): lets
 * go of the object's hold on its record, then runs the object's own destructor. On Windows it
 * lives in the entry DLL, since objects may outlive the library. */
#ifdef _WIN32
#include "entry.h"
#else
#ifdef __cplusplus
extern "C"
#endif
void orvane_throwtrace_entry_drop_carried(void *object);
#endif

#endif
