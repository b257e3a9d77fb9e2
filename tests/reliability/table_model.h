// A model of one thread's trace table as the library is meant to keep it: a block of its own,
// made on the thread's first touch, and slots keyed by the thrown object's address alone
// (newest slot wins), each holding a trace record that names the throw whose frames it holds.
// In the GCC ABI a thrown object also holds the record of its first raise until the object is
// freed, and a raise of an object again by reference (std::rethrow_exception) shares that
// record; a record held by anyone but its slot is never written again, so the slot takes a new
// one. The model counts the heap calls the library makes (the table block, the slot array's
// resize, then a record when the slot has none it may fill), so that a test can make the n-th of
// them fail in the library and know what must follow: only that exception goes without a trace,
// or, for the table block, the thread goes without a table until its next touch.
#ifndef ORVANE_TESTS_RELIABILITY_TABLE_MODEL_H
#define ORVANE_TESTS_RELIABILITY_TABLE_MODEL_H

#include <stdint.h>

namespace model {

constexpr int no_trace = -1;
constexpr uint32_t max_slots = 64;
constexpr int max_records = 256;
constexpr int no_record = -1;
// The mark of a primary exception's catch block: the record that the object carries.
constexpr int carried_mark = -2;

struct record {
    int slots;        // the slots that hold it
    uint64_t object;  // the object that carries it, or 0
    int trace;        // the throw whose frames it holds
    bool live() const { return slots > 0 || object != 0; }
};

struct slot {
    uint64_t object;
    int record;    // the record the slot holds, or no_record
    bool traced;   // false: this slot's exception has no trace (capture was off)
};

struct table {
    bool objects_carry = true;  // GCC ABI
    // Linux: a slot answers only for the raise that marked the handled exception's header with
    // its record (a raise can come past the library there).
    bool checks_marks = false;
    // The mark of the last new raise: the record of the slot it took.
    int last_mark = no_record;
    bool exists = false;        // the table block: made on the first touch that gets memory
    slot slots[max_slots] = {};
    record records[max_records] = {};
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

    // What the query answers in the catch block of `handled`, whose raise left `mark`.
    int query(uint64_t handled, int mark)
    {
        if (!touch())
            return no_trace;
        const uint32_t i = find(handled);
        if (i >= count || !slots[i].traced || slots[i].record == no_record)
            return no_trace;
        if (mark == carried_mark)
            mark = carried_by(handled);
        if (checks_marks && slots[i].record != mark)
            return no_trace;
        return records[slots[i].record].trace;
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
        for (const record& r : records)
            n += r.live();
        return n;
    }

    // The library's live blocks: the table, its slot array, the trace records.
    unsigned blocks() const { return exists + (array_slots > 0) + buffers(); }

    // A raise of `object` (0: a plain rethrow), while `handled` is being handled and, with
    // `in_flight`, while another exception unwinds; `first_raise`: thrown, not raised again by
    // reference. False when the table would outgrow the model.
    bool thrown(uint64_t object, uint64_t handled, bool in_flight, int trace, bool first_raise)
    {
        last_mark = no_record;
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
            let_go(slots[i].record);
        if (new_count != count) {
            if (next_call_fails()) {
                if (new_count > count)
                    return true;
                count = index;
                let_go(slots[index].record);
                return true;
            }
            for (uint32_t i = array_slots; i < new_count; ++i)
                slots[i] = {0, no_record, false};
            array_slots = new_count;
        }
        count = new_count;
        slot& s = slots[index];
        s.object = object;
        s.traced = capture;
        take_record(s, object, trace, first_raise);
        last_mark = s.record;
        return true;
    }

    // The C++ runtime freed `object`: it lets go of the record it carried.
    void released(uint64_t object)
    {
        for (record& r : records)
            if (r.object == object && r.live())
                r.object = 0;
    }

private:
    bool next_call_fails() { return ++heap_calls == fail_call; }

    void take_record(slot& s, uint64_t object, int trace, bool first_raise)
    {
        if (!capture)
            return;
        if (const int carried = carried_by(object); carried != no_record) {
            if (s.record != carried) {
                let_go(s.record);
                ++records[carried].slots;
                s.record = carried;
            }
            return;
        }
        if (s.record != no_record) {
            const record& r = records[s.record];
            if (r.slots > 1 || r.object != 0)
                let_go(s.record);
        }
        if (s.record == no_record) {
            if (next_call_fails())
                return;
            s.record = new_record();
            if (s.record == no_record)
                return;
        }
        record& r = records[s.record];
        r.trace = trace;
        if (objects_carry && first_raise)
            r.object = object;
    }

    int carried_by(uint64_t object) const
    {
        for (int i = 0; i < max_records; ++i)
            if (records[i].object == object && records[i].live())
                return i;
        return no_record;
    }

    int new_record()
    {
        for (int i = 0; i < max_records; ++i)
            if (!records[i].live()) {
                records[i] = {1, 0, no_trace};
                return i;
            }
        return no_record;
    }

    void let_go(int& r)
    {
        if (r != no_record)
            --records[r].slots;
        r = no_record;
    }
};

} // namespace model

#endif
