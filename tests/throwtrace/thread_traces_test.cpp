// The per-thread table: its state at thread start, and the lookup of the slot that belongs to
// the exception being handled, newest slot first.
#include <stdio.h>

#include "check.h"
#include "handling.h"
#include "records.h"
#include "seeded_table.h"
#include "thread_traces.h"
#include "threads.h"
#include "throw_handler.h"

using namespace orvane::stacktrace::impl;

namespace {

struct fresh_view {
    bool on;
    uint32_t count;
    trace_slot* slots;
};

void first_contact_is_another_exception(fresh_view& v)
{
    // Not a C++ throw: the handler's first touch creates the table and records nothing.
    EXCEPTION_RECORD r = records::to_record(records::not_a_throw[0]);
    EXCEPTION_POINTERS p = {&r, nullptr};
    vectored_throw_handler(&p);
    const thread_traces& t = *this_thread_traces();
    v = {t.capture_stacktraces_at_throw, t.count, t.slots};
}

} // namespace

TEST_CASE(new_thread_has_an_empty_table_with_capture_on)
{
    fresh_view v{false, 99, reinterpret_cast<trace_slot*>(1)};
    check::run_on_thread(first_contact_is_another_exception, v);
    CHECK(v.on);
    CHECK_EQ_U64(0, v.count);
    CHECK(v.slots == nullptr);
}

TEST_CASE(current_slot_is_the_newest_holding_the_handled_object)
{
    struct {
        const char* layout;
        bool inside_catch;
        uint32_t expected;
    } cases[] = {
        {"", false, 0},      {"", true, 0},       // empty table
        {"aHc", true, 1},    {"abc", true, 3},    // handled object in a slot, in none
        {"aHc", false, 3},   {"aHbHc", true, 3},  // nothing handled; newest of two wins
        {"H", true, 0},
    };
    for (const auto& c : cases) {
        handling::run(c.inside_catch, [&](const void* handled) {
            const thread_traces& t = seeded::seed(c.layout, handled);
            if (!CHECK_EQ_U64(c.expected, find_current_slot(t)))
                printf("    layout \"%s\", %s\n", c.layout, c.inside_catch ? "in catch" : "outside");
        });
    }
    seeded::reset();
}

#ifdef _MSC_VER
extern "C" __declspec(dllimport) void** __cdecl __current_exception();

TEST_CASE(handled_record_of_another_kind_is_looked_up_by_its_second_parameter)
{
    // The runtime's pointer to the handled record, pointed at a record that is no C++ throw.
    int object = 0;
    const ULONG_PTR address = reinterpret_cast<ULONG_PTR>(&object);
    records::row violation = {"", EXCEPTION_ACCESS_VIOLATION, 2, {0, address}};
    EXCEPTION_RECORD r = records::to_record(violation);
    const thread_traces& t = seeded::seed("aHc", &object);
    void** handled = __current_exception();
    CHECK(*handled == nullptr);
    *handled = &r;
    const uint32_t found = find_current_slot(t);
    *handled = nullptr;
    CHECK_EQ_U64(1, found);
    seeded::reset();
}
#endif
