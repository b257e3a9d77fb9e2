// A model of one thread's trace table as the library is meant to keep it: a block of its own,
// made on the thread's first touch, and slots keyed by the thrown object's address alone
// (newest slot wins), each naming the throw whose frames its buffer holds. It counts the heap
// calls the library makes (the table block, the slot array's resize, then the buffer when the
// slot has none), so that a test can make the n-th of them fail in the library and know what
// must follow: only that exception goes without a trace, or, for the table block, the thread
// goes without a table until its next touch.
#ifndef ORVANE_TESTS_RELIABILITY_TABLE_MODEL_H
#define ORVANE_TESTS_RELIABILITY_TABLE_MODEL_H

#include <stdint.h>

namespace model {

constexpr int no_trace = -1;
constexpr uint32_t max_slots = 64;

struct slot {
    uint64_t object;
    int trace;    // the throw of this slot's exception, or no_trace when that exception has none
    bool buffer;  // false: the library holds no buffer here
};

struct table {
    bool exists = false;       // the table block: made on the first touch that gets memory
    slot slots[max_slots] = {};
    uint32_t count = 0;
    uint32_t array_slots = 0;  // the slot array's length; 0 while there is none
    bool capture = true;
    unsigned heap_calls = 0;   // allocating calls made so far
    unsigned fail_call = 0;    // the call that fails (0: none)

    // Every throw, query and switch call touches the table; false while it cannot be made.
    bool touch()
    {
        if (exists)
            return true;
        if (next_call_fails())
            return false;
        exists = true;
        return true;
    }

    // The slot of `handled` (0: nothing is being handled), or count.
    uint32_t find(uint64_t handled) const
    {
        if (handled == 0)
            return count;
        for (uint32_t i = count; i-- > 0;)
            if (slots[i].object == handled)
                return i;
        return count;
    }

    // What the query answers in the catch block of `handled`.
    int query(uint64_t handled)
    {
        if (!touch())
            return no_trace;
        const uint32_t i = find(handled);
        return i < count && slots[i].buffer ? slots[i].trace : no_trace;
    }

    // The switch, written through the pointer the library hands out: with no table, a dummy.
    void set_capture(bool on)
    {
        if (touch())
            capture = on;
    }

    unsigned buffers() const
    {
        unsigned n = 0;
        for (uint32_t i = 0; i < array_slots; ++i)
            n += slots[i].buffer;
        return n;
    }

    // The library's live blocks: the table, its slot array, the frame buffers.
    unsigned blocks() const { return exists + (array_slots > 0) + buffers(); }

    // A C++ throw of `object` (0: a plain rethrow), raised while `handled` is being handled and,
    // with `in_flight`, while another exception unwinds. False when the table would outgrow
    // the model.
    bool thrown(uint64_t object, uint64_t handled, bool in_flight, int trace)
    {
        if (!touch() || object == 0 || object == handled)
            return true;
        uint32_t index = count;
        if (!in_flight) {
            const uint32_t current = find(handled);
            index = current < count ? current + 1 : 0;
        }
        if (index >= max_slots)
            return false;
        const uint32_t new_count = index + 1;
        for (uint32_t i = new_count; i < count; ++i)
            slots[i].buffer = false;
        if (new_count != count) {
            if (next_call_fails()) {
                if (new_count > count)
                    return true;
                count = index;
                slots[index].buffer = false;
                return true;
            }
            for (uint32_t i = array_slots; i < new_count; ++i)
                slots[i] = {0, no_trace, false};
            array_slots = new_count;
        }
        count = new_count;
        slot& s = slots[index];
        s.object = object;
        s.trace = no_trace;
        if (!capture || (!s.buffer && next_call_fails()))
            return true;
        s.buffer = true;
        s.trace = trace;
        return true;
    }

private:
    bool next_call_fails() { return ++heap_calls == fail_call; }
};

} // namespace model

#endif
