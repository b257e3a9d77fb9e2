#include "scenario.h"

#include <orvane/stacktrace/throwtrace.h>
#include <stdarg.h>
#include <stdio.h>

#ifndef _MSC_VER
#include <exception>
#endif

#include "check.h"
#include "iat_heap_stubs.h"
#include "noinline.h"

namespace scenario {

namespace {

// The errors the C++ runtime has freed since the model last heard of it. A catch block that a
// new throw leaves frees its error after that throw took its slot; the model takes the throw
// first, then these.
uint64_t freed[model::max_slots * 2];
unsigned freed_count;

// Each error leaves its address behind as it is made: a throw made in place, as `throw error{id}`
// is, hands that object to the handler, so its slot can be modelled before it is caught. Its
// destructor runs when the C++ runtime frees it, when it lets go of the trace it carries.
const void* volatile last_made;
struct error {
    int id;
    explicit error(int i) : id(i) { last_made = this; }
    ~error()
    {
        if (freed_count < sizeof freed / sizeof freed[0])
            freed[freed_count++] = reinterpret_cast<uint64_t>(this);
    }
};

void release_freed(model::table& table)
{
    for (unsigned i = 0; i < freed_count; ++i)
        table.released(freed[i]);
    freed_count = 0;
}

#ifndef _MSC_VER
std::exception_ptr kept;
#endif

volatile int sink;

int chain_length(int trace) { return 1 + trace % 16; }

// The throw itself, in a function of its own: GCC moves a throw on a branch of its own into
// a cold part of the function, which the frame search does not count as the function.
TEST_FRAME void raise_now(int id, bool replay)
{
#ifndef _MSC_VER
    if (replay)
        std::rethrow_exception(kept);
#endif
    (void)replay;
    throw error{id};
}

// Throws error `id`, or throws the kept exception again, at the bottom of a chain of
// `frames_left` frames of its own.
TEST_FRAME void raise_from(int frames_left, int id, bool replay)
{
    if (frames_left > 1)
        raise_from(frames_left - 1, id, replay);
    else
        raise_now(id, replay);
    sink = frames_left;
}

// The length of the raise_from chain in a trace: which throw filled it, modulo 16. Only the
// first run counts: a throw during unwinding has the chain of the exception in flight further
// out on its stack.
int chain_in(const void* trace)
{
    const void* start = check::function_start(reinterpret_cast<const void*>(raise_from));
    const void* const* frames = static_cast<const void* const*>(trace);
    int n = 0;
    for (int i = 0; i < 512 && frames[i]; ++i) {
        if (check::function_of(frames[i]) == start)
            ++n;
        else if (n > 0)
            break;
    }
    return n;
}

uint64_t address(const error& e) { return reinterpret_cast<uint64_t>(&e); }

struct state {
    const char* program;
    unsigned pos;
    model::table& table;
    uint64_t handled[model::max_slots];  // the objects of the catch blocks we are in
    int marks[model::max_slots];         // and what the raise of each left in its header
    int depth;
    int unwinding;  // destructors running a block while their exception unwinds
    int next_trace;
    bool ledger;
    outcome out;
};

void fail(state& s, const char* format, ...)
{
    if (!s.out.ok)
        return;
    s.out.ok = false;
    int n = snprintf(s.out.failure, sizeof s.out.failure, "at offset %u: ", s.pos);
    va_list args;
    va_start(args, format);
    vsnprintf(s.out.failure + n, sizeof s.out.failure - n, format, args);
    va_end(args);
}

uint64_t top(const state& s) { return s.depth ? s.handled[s.depth - 1] : 0; }
int top_mark(const state& s) { return s.depth ? s.marks[s.depth - 1] : model::no_record; }

void verify(state& s, const char* where)
{
    release_freed(s.table);
    ++s.out.checks;
    const void* seen = orvane_stacktrace_impl_current_exception_stacktrace();
    const int expected = s.table.query(top(s), top_mark(s));
    const int seen_chain = seen ? chain_in(seen) : -1;
    if (expected == model::no_trace ? seen != nullptr : seen_chain != chain_length(expected))
        fail(s, "%s: expected the trace of throw %d (chain %d), seen %p (chain %d)", where,
             expected, expected == model::no_trace ? -1 : chain_length(expected), seen, seen_chain);
    if (!s.ledger)
        return;
    const heap_stubs::ledger l = heap_stubs::read();
    if (l.live_blocks != s.table.blocks() || l.live_records != s.table.buffers() ||
        l.live_zeroed_bytes != 16 * s.table.array_slots || l.foreign_frees || l.overflow)
        fail(s, "%s: the library holds %u blocks, %u records and %u slot bytes, the model %u, %u and %u",
             where, l.live_blocks, l.live_records, unsigned(l.live_zeroed_bytes), s.table.blocks(),
             s.table.buffers(), 16 * s.table.array_slots);
}

// The raise of `object` reached the library while `thrown_while` was handled; a rethrow (the
// object of the handled exception) only touches the table. `trace` is the id; `first_raise`:
// thrown, not raised again by std::rethrow_exception.
void thrown(state& s, uint64_t object, uint64_t thrown_while, int trace, bool first_raise = true)
{
    if (!s.table.thrown(object, thrown_while, s.unwinding > 0, trace, first_raise))
        fail(s, "more slots than the model holds");
}

// A catch block begins for `object`, whose raise is modelled already and left `mark`: a thrown
// object's header names the record it carries, one raised by reference the record of its slot.
void caught(state& s, uint64_t object, int mark = model::carried_mark)
{
    if (s.depth == int(model::max_slots)) {
        fail(s, "nesting deeper than the model holds");
        return;
    }
    s.handled[s.depth] = object;
    s.marks[s.depth++] = mark;
    verify(s, "catch block entered");
}

void enter(state& s, uint64_t object, uint64_t thrown_while, int trace, bool first_raise = true)
{
    thrown(s, object, thrown_while, trace, first_raise);
    caught(s, object, first_raise ? model::carried_mark : s.table.last_mark);
}

void leave(state& s)
{
    if (s.depth > 0)
        --s.depth;
}

void expect(state& s, char c)
{
    if (s.program[s.pos] == c)
        ++s.pos;
    else
        fail(s, "malformed program: '%c' expected", c);
}

void block(state& s);

void throw_op(state& s)
{
    expect(s, '(');
    const uint64_t outside = top(s);
    const int id = s.next_trace++;
    char end = '.';
    int escaping = model::no_trace;
    uint64_t first = 0;
    int first_mark = model::carried_mark;
    try {
        try {
            raise_from(chain_length(id), id, false);
        } catch (error& e) {
            first = address(e);
            enter(s, first, outside, id);
            block(s);
            expect(s, ')');
            end = s.program[s.pos] ? s.program[s.pos++] : '.';
            switch (end) {
            case 'r':
                throw;
            case 'n':
                escaping = s.next_trace++;
                raise_from(chain_length(escaping), escaping, false);
                break;
#ifndef _MSC_VER
            case 'p':
                // A rethrow of the handled exception by reference: its header takes the mark of
                // the one handled.
                thrown(s, first, first, model::no_trace, false);
                first_mark = top_mark(s);
                std::rethrow_exception(std::current_exception());
#endif
            }
            leave(s);
        }
    } catch (error& e) {
        leave(s);
        if (end != 'n' && address(e) != first)
            fail(s, "a rethrow reached the outer catch block with another object");
        if (end == 'n') {
            enter(s, address(e), first, escaping);
        } else {
            // throw; reaches the library too, as a rethrow: it only touches the table.
            if (end == 'r')
                thrown(s, first, first, model::no_trace);
            caught(s, address(e), first_mark);
        }
        leave(s);
    }
}

void rethrow_op(state& s)
{
    expect(s, '(');
    if (s.depth == 0) {
        fail(s, "malformed program: R outside a catch block");
        return;
    }
    const uint64_t handled = top(s);
    const int mark = top_mark(s);
    try {
        throw;
    } catch (error& e) {
        if (address(e) != handled)
            fail(s, "throw; was caught with another object");
        thrown(s, handled, handled, model::no_trace);
        caught(s, address(e), mark);
        block(s);
        expect(s, ')');
        leave(s);
    }
}

void replay_op(state& s)
{
    expect(s, '(');
#ifdef _MSC_VER
    fail(s, "malformed program: no exception_ptr in this ABI");
#else
    if (!kept) {
        fail(s, "malformed program: S before s");
        return;
    }
    const uint64_t outside = top(s);
    const int outside_mark = top_mark(s);
    const int id = s.next_trace++;
    try {
        raise_from(chain_length(id), id, true);
    } catch (error& e) {
        // Thrown again while it is the one handled: a rethrow, which passes that mark on.
        thrown(s, address(e), outside, id, false);
        caught(s, address(e), address(e) == outside ? outside_mark : s.table.last_mark);
        block(s);
        expect(s, ')');
        leave(s);
    }
#endif
}

// The guard of U: its destructor runs while X, just thrown, unwinds past it.
struct unwinding_block {
    state& s;
    uint64_t outside;
    int id;
    volatile uint64_t& object;  // X's, as its throw handed it to the handler
    ~unwinding_block()
    {
        object = reinterpret_cast<uint64_t>(last_made);
        thrown(s, object, outside, id);
        ++s.unwinding;
        verify(s, "destructor entered during unwinding");
        block(s);
        expect(s, ')');
        --s.unwinding;
    }
};

void unwind_op(state& s)
{
    expect(s, '(');
    // Read in the catch block: kept in memory (see the toolchain notes on Wine's catch blocks).
    const volatile int id = s.next_trace++;
    volatile uint64_t object = 0;
    try {
        unwinding_block guard = {s, top(s), id, object};
        raise_from(chain_length(id), id, false);
    } catch (error& e) {
        if (e.id != id || address(e) != object)
            fail(s, "U caught error %d at %p, not its own %d at %p", e.id, static_cast<void*>(&e),
                 int(id), reinterpret_cast<void*>(uint64_t(object)));
        caught(s, address(e));
        leave(s);
    }
}

void block(state& s)
{
    while (s.out.ok && s.program[s.pos] && s.program[s.pos] != ')') {
        const char step = s.program[s.pos++];
        switch (step) {
        case 'T': throw_op(s); break;
        case 'R': rethrow_op(s); break;
        case 'S': replay_op(s); break;
        case 'U': unwind_op(s); break;
        case '0':
        case '1':
            *orvane_stacktrace_impl_ref_capture_stacktraces_at_throw() = step == '1';
            s.table.set_capture(step == '1');
            break;
#ifndef _MSC_VER
        case 's':
            if (s.depth > 0)
                kept = std::current_exception();
            break;
#endif
        default:
            fail(s, "malformed program: '%c'", step);
        }
        verify(s, "after a step");
    }
}

unsigned long long next(unsigned long long& state)
{
    // splitmix64: every seed gives its own well-mixed sequence.
    unsigned long long z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

struct writer {
    char* text;
    unsigned size;
    unsigned at;
    void put(char c) { if (at + 1 < size) text[at++] = c; }
};

// `in_catch`: the block runs inside a catch block, also where a U's destructor runs it.
void generate_block(unsigned long long& rng, writer& w, int depth, bool in_catch, unsigned& steps,
                    bool& kept_one)
{
    const unsigned n = unsigned(next(rng) % 4) + (depth == 0);
    for (unsigned i = 0; i < n && steps > 0; ++i) {
        --steps;
        const unsigned r = unsigned(next(rng) % 100);
        const bool may_nest = depth < 6;
        if (r < 45 && may_nest) {
            w.put('T'); w.put('(');
            generate_block(rng, w, depth + 1, true, steps, kept_one);
            w.put(')');
            const unsigned e = unsigned(next(rng) % 100);
            w.put(e < 50 ? '.' : e < 70 ? 'r' : e < 90 || !has_exception_ptr ? 'n' : 'p');
        } else if (r < 57 && in_catch && may_nest) {
            w.put('R'); w.put('(');
            generate_block(rng, w, depth + 1, true, steps, kept_one);
            w.put(')');
        } else if (r < 65) {
            w.put('0');
        } else if (has_exception_ptr && in_catch && r < 73) {
            w.put('s');
            kept_one = true;
        } else if (has_exception_ptr && kept_one && may_nest && r < 81) {
            w.put('S'); w.put('(');
            generate_block(rng, w, depth + 1, true, steps, kept_one);
            w.put(')');
        } else if (r >= 81 && r < 87 && may_nest) {
            w.put('U'); w.put('(');
            generate_block(rng, w, depth + 1, in_catch, steps, kept_one);
            w.put(')');
        } else {
            w.put('1');
        }
    }
}

} // namespace

outcome run(const char* program, model::table& table, int first_trace, bool ledger)
{
    table.objects_carry = objects_carry_traces;
    table.checks_marks = raises_are_marked;
    release_freed(table);
    state s = {program, 0, table, {}, {}, 0, 0, first_trace, ledger, {true, 0, {}}};
    block(s);
    if (s.program[s.pos])
        fail(s, "malformed program: unmatched ')'");
#ifndef _MSC_VER
    kept = nullptr;
#endif
    release_freed(table);
    return s.out;
}

void generate(unsigned long long& state, char* text, unsigned size, unsigned steps)
{
    writer w = {text, size, 0};
    bool kept_one = false;
    generate_block(state, w, 0, false, steps, kept_one);
    text[w.at] = 0;
}

} // namespace scenario
