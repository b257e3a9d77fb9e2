// A model of one thread's trace table as the library is meant to keep it: slots keyed by the
// thrown object's address alone (newest slot wins), each naming the throw whose frames its
// buffer holds. It counts the heap calls a capture makes (the slot array's resize, then the
// buffer when the slot has none), so that a test can make the n-th of them fail in the library
// and know what must follow: only that exception goes without a trace.
#ifndef ORVANE_TESTS_RELIABILITY_TABLE_MODEL_H
#define ORVANE_TESTS_RELIABILITY_TABLE_MODEL_H

#include <stdint.h>

namespace model {

constexpr int no_trace = -1;
constexpr uint32_t max_slots = 64;

struct slot {
    uint64_t object;
    int trace;    // the throw whose frames the buffer holds
    bool buffer;  // false: the library holds no buffer here (its frames pointer is null)
};

struct table {
    slot slots[max_slots] = {};
    uint32_t count = 0;
    uint32_t array_slots = 0;  // the slot array's length; 0 while there is none
    bool capture = true;
    unsigned heap_calls = 0;   // allocating calls made so far
    unsigned fail_call = 0;    // the call that fails (0: none)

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
    int query(uint64_t handled) const
    {
        const uint32_t i = find(handled);
        return i < count && slots[i].buffer ? slots[i].trace : no_trace;
    }

    unsigned buffers() const
    {
        unsigned n = 0;
        for (uint32_t i = 0; i < array_slots; ++i)
            n += slots[i].buffer;
        return n;
    }

    // A C++ throw of `object` (0: a plain rethrow), raised while `handled` is being handled.
    // False when the table would outgrow the model.
    bool thrown(uint64_t object, uint64_t handled, int trace)
    {
        if (!capture || object == 0 || object == handled)
            return true;
        const uint32_t current = find(handled);
        const uint32_t index = current < count ? current + 1 : 0;
        if (index >= max_slots)
            return false;
        for (uint32_t i = index + 1; i < count; ++i)
            slots[i].buffer = false;
        if (next_call_fails()) {
            if (index + 1 > count)
                return true;
            count = index;
            slots[index].buffer = false;
            return true;
        }
        for (uint32_t i = array_slots; i <= index; ++i)
            slots[i] = {0, no_trace, false};
        array_slots = count = index + 1;
        slot& s = slots[index];
        s.object = object;
        if (!s.buffer && next_call_fails())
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
