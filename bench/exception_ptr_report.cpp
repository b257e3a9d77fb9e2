// The exception_ptr part of the report: the round trip and the rethrow in the set-ups they are
// timed in, what the library capturing adds to each (the median of the per-round differences and
// ratios against the library not loaded: both taken in the same round, so that a drift of the
// machine's speed cancels out), and the heap that exceptions kept in exception_ptrs hold.
#include <stdio.h>

#include "exception_ptr_cost.h"
#include "report.h"
#include "stats.h"

namespace bench {

namespace {

// The library's trace record: a 4096-byte frame buffer and its 24-byte tail
// (throwtrace/trace_record.h), what a kept exception is expected to hold beside its object.
constexpr int trace_record_bytes = 4096 + 24;

// One timed operation as both outputs need it: key goes into the CSV names, title into the printed
// line. us points into the caller's figures, indexed by variant and then by round, and is valid
// only as long as they are.
struct timed_operation {
    const char* key;
    const char* title;
    const double (*us)[max_rounds];
};

// Fills out and returns the number of entries in use. The printed report and the CSV both loop
// over them, so another operation needs a larger array in each caller too.
int timed_operations(const exception_ptr_figures& e, timed_operation out[2])
{
    out[0] = {"round_trip", "round trip", e.round_trip_us};
    out[1] = {"rethrow", "rethrow alone", e.rethrow_us};
    return 2;
}

// Subtracts round by round before summarizing: 3, 5, 9 with and 2, 1, 8 without give 1, 4, 1 and a
// median of 1, where the two medians, 5 and 2, would differ by 3. rounds must not exceed
// max_rounds, and each call overwrites the static buffer.
spread extra_us(const double* with, const double* without, unsigned rounds)
{
    static double differences[max_rounds];
    for (unsigned i = 0; i < rounds; ++i)
        differences[i] = with[i] - without[i];
    return summarize(differences, rounds);
}

// Gives 0 when nothing was kept, instead of dividing by it. bytes is signed because a later heap
// reading can be lower than an earlier one.
double per_kept(int64_t bytes, uint32_t kept)
{
    return kept ? double(bytes) / kept : 0;
}

#ifdef _WIN32
const char* const heap_name = "the process heaps'";
#else
const char* const heap_name = "malloc's";
#endif

} // namespace

// The timing part and the heap part are independent: each is printed only when its own flag in the
// figures is set.
void print_exception_ptr_report(const results& r)
{
    const exception_ptr_figures& e = r.exception_ptr;
    if (e.timed) {
        printf("\nexception_ptr, us per operation");
        for (int v = 0; v < variant_count; ++v)
            if (exception_ptr_timed(variant(v)))
                printf("%20s", variant_title(variant(v)));
        printf("   library's extra (switch on - not loaded)    ratio\n");
        timed_operation operations[2];
        const int n = timed_operations(e, operations);
        for (int i = 0; i < n; ++i) {
            const timed_operation& o = operations[i];
            printf("  %-29s", o.title);
            for (int v = 0; v < variant_count; ++v) {
                if (!exception_ptr_timed(variant(v)))
                    continue;
                const spread s = summarize(o.us[v], r.rounds);
                // The quartile range as a percentage of the median: 1.9 to 2.1 around 2.0 prints
                // 10%. A median of 0 prints 0%.
                printf("%10.3f iqr%3.0f%%  ", s.median, s.median > 0 ? 100 * (s.high - s.low) / s.median : 0);
            }
            const spread extra = extra_us(o.us[switch_on], o.us[not_loaded], r.rounds);
            const spread ratio = summarize_ratio(o.us[switch_on], o.us[not_loaded], r.rounds);
            printf("   %+8.3f us (%.3f-%.3f)   %7.3f (%.3f-%.3f)\n", extra.median, extra.low, extra.high,
                   ratio.median, ratio.low, ratio.high);
        }
        // The plain throw's extra is worked out the same way from throw_us, whose index 0 is depth
        // 1, to be set beside the round trip's.
        printf("  round trip: throw at depth 1, catch, std::current_exception(), std::rethrow_exception at\n"
               "  depth 1, catch, drop the exception_ptr; rethrow alone: std::rethrow_exception of one kept\n"
               "  exception_ptr at depth 1, catch. A plain throw at depth 1, switch on - not loaded: %+.3f us\n",
               extra_us(r.throw_us[switch_on][0], r.throw_us[not_loaded][0], r.rounds).median);
    }
    if (e.heap_measured) {
        const double without = per_kept(e.without_library.held, e.kept);
        const double with = per_kept(e.with_library.held, e.kept);
        printf("exceptions kept in exception_ptrs: %u thrown at depth 1, one after another outside any catch,\n"
               "each kept in an exception_ptr of its own; %s busy bytes\n",
               e.kept, heap_name);
        // The reused first record pulls the average slightly below a record's size: with 1000
        // kept, 999 records of 4120 bytes come to 4115.9 each, before any overhead of the
        // allocator.
        printf("  held per kept exception: not loaded %.1f, switch on %.1f: the library's %.1f (a trace record is %d;\n"
               "  the first of them fills the record its slot already had)\n",
               without, with, with - without, trace_record_bytes);
        const long long released = e.with_library.released;
        // released is the reading after less the one before, so a positive number is memory still
        // held and a negative one also meets the target. Only the run with the library gets a
        // verdict.
        printf("  after they are let go, against before: not loaded %+lld, switch on %+lld (target 0: %s)\n",
               (long long)e.without_library.released, released, released <= 0 ? "met" : "MISSED");
    }
}

// Writes rows of flavour, figure name and value, with medians only and no quartiles, and leaves
// csv open.
void write_exception_ptr_csv(const char* flavour, const results& r, FILE* csv)
{
    const exception_ptr_figures& e = r.exception_ptr;
    if (e.timed) {
        timed_operation operations[2];
        const int n = timed_operations(e, operations);
        for (int i = 0; i < n; ++i) {
            const timed_operation& o = operations[i];
            for (int v = 0; v < variant_count; ++v)
                if (exception_ptr_timed(variant(v)))
                    fprintf(csv, "%s,eptr.%s_us.%s,%.4f\n", flavour, o.key, variant_key(variant(v)),
                            summarize(o.us[v], r.rounds).median);
            fprintf(csv, "%s,eptr.%s_extra_us,%.4f\n", flavour, o.key,
                    extra_us(o.us[switch_on], o.us[not_loaded], r.rounds).median);
            fprintf(csv, "%s,eptr.%s_ratio,%.4f\n", flavour, o.key,
                    summarize_ratio(o.us[switch_on], o.us[not_loaded], r.rounds).median);
        }
    }
    if (e.heap_measured) {
        fprintf(csv, "%s,eptr.kept,%u\n", flavour, e.kept);
        fprintf(csv, "%s,eptr.held_bytes_per_kept.not_loaded,%.1f\n", flavour, per_kept(e.without_library.held, e.kept));
        fprintf(csv, "%s,eptr.held_bytes_per_kept.switch_on,%.1f\n", flavour, per_kept(e.with_library.held, e.kept));
        // Without a variant suffix this row is the library's share, switch_on less not_loaded; the
        // unsuffixed heap_after_release below is the switch_on reading itself.
        fprintf(csv, "%s,eptr.held_bytes_per_kept,%.1f\n", flavour,
                per_kept(e.with_library.held - e.without_library.held, e.kept));
        fprintf(csv, "%s,eptr.heap_after_release.not_loaded,%lld\n", flavour, (long long)e.without_library.released);
        fprintf(csv, "%s,eptr.heap_after_release,%lld\n", flavour, (long long)e.with_library.released);
    }
}

} // namespace bench
