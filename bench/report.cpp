/*
 * Reduces the per-round samples of a run to medians, quartiles and ratios, and writes them as a
 * readable table or as CSV rows. Both outputs go through the same helpers for the ratios, the
 * walk's cost per frame and the heap calls per throw, so their figures agree for the same results.
 * Flags in the results decide which optional sections appear. The table also judges ratios and
 * heap growth against targets, while the CSV holds bare values.
 */
#include "report.h"

#include "stats.h"

namespace bench {

namespace {

// Both arrays are indexed by raise_variant and must keep that enum's order; the keys go into CSV
// names, the titles into the table.
const char* const raise_keys[raise_variant_count] = {"not_loaded", "returning_ref", "library"};
const char* const raise_titles[raise_variant_count] = {"not loaded", "returning ref", "library"};

// A ratio the targets name, with the figures it compares and its bound.
struct ratio {
    char key[64];
    char title[80];
    // Both point at rows of samples inside the results given to collect_ratios, one sample per
    // round, so a ratio must not outlive those results.
    const double* numerator;
    const double* denominator;
    double target;
};

// Fills `out` from the front and returns how many entries were written; the caller provides room
// for most_ratios. The order here is the order of the rows in both outputs.
int collect_ratios(const results& r, ratio* out)
{
    int n = 0;
    for (int d = 0; d < depth_count; ++d) {
        ratio& x = out[n++];
        snprintf(x.key, sizeof x.key, "ratio.captured/walking.d%d", depths[d]);
        snprintf(x.title, sizeof x.title, "captured / walking ref, depth %d", depths[d]);
        x.numerator = r.throw_us[switch_on][d];
        x.denominator = r.throw_us[walking_ref][d];
        // Only depth 1 lies below 20, so it gets the looser 1.03 and depths 20, 100 and 600 get
        // 1.02.
        x.target = depths[d] >= 20 ? 1.02 : 1.03;
    }
    for (int d = 0; d < depth_count; ++d) {
        ratio& x = out[n++];
        snprintf(x.key, sizeof x.key, "ratio.switch_off/returning_ref.d%d", depths[d]);
        snprintf(x.title, sizeof x.title, "switch off / returning ref, depth %d", depths[d]);
        x.numerator = r.throw_us[switch_off][d];
        x.denominator = r.throw_us[returning_ref][d];
        x.target = depths[d] >= 20 ? 1.01 : 1.02;
    }
    if (r.raises_measured) {
        ratio& raise = out[n++];
        snprintf(raise.key, sizeof raise.key, "ratio.non_cxx_library/returning_ref");
        snprintf(raise.title, sizeof raise.title, "non-C++ exception: library / returning ref");
        raise.numerator = r.raise_us[raise_library];
        raise.denominator = r.raise_us[raise_returning_ref];
        raise.target = 1.01;
    }
    for (int q = 0; q < nesting_count; ++q) {
        ratio& x = out[n++];
        snprintf(x.key, sizeof x.key, "ratio.query/throw.n%d", nestings[q]);
        snprintf(x.title, sizeof x.title, "query at nesting %d / captured throw, depth 1", nestings[q]);
        x.numerator = r.query_us[q];
        // Index 0 is depth 1, the shallowest throw, and serves as the base for both nestings. With
        // the bound of 0.01, a throw of 2 us allows a query 0.02 us.
        x.denominator = r.throw_us[switch_on][0];
        x.target = 0.01;
    }
    return n;
}

// The capacity of the callers' arrays: 2 * 4 + 1 + 2 = 11. The one for the non-C++ exception is
// reserved even where it was not measured and only 10 are filled. A further group in
// collect_ratios must be added here too, or it would write past the end.
constexpr int most_ratios = 2 * depth_count + 1 + nesting_count;

// Zero throws give 0 instead of a division by zero. As an example, 3 calls over 5 throws give 0.6.
double per_throw(uint64_t calls, uint64_t throws)
{
    return throws ? double(calls) / double(throws) : 0;
}

void print_calls(const char* title, const heap_calls& calls, uint64_t throws)
{
    printf("  %-34s %9.3f %11.3f %9.3f   (%llu throws)\n", title, per_throw(calls.alloc, throws),
           per_throw(calls.realloc, throws), per_throw(calls.free, throws), (unsigned long long)throws);
}

// The distance between the quartiles as a percentage of the median: quartiles 1.9 and 2.1 around a
// median of 2 give 10. A median of zero or less gives 0, as a percentage of it would mean nothing.
double iqr_percent(const spread& s)
{
    return s.median > 0 ? 100 * (s.high - s.low) / s.median : 0;
}

// The depth that the walk per frame is taken at, against the shallowest: where the walk was timed
// alone, the deepest whose frames all fit the walk's 511; else, from the throws, the deepest.
int walk_depth(const results& r)
{
    // Index 2 is depth 100. At index 3, depth 600, the walk stops at 511 frames, and dividing its
    // time by the full difference in depth would make a frame look too cheap. The index is fixed,
    // so it has to be checked again whenever `depths` changes.
    return r.walks_measured ? 2 : depth_count - 1;
}

// What the walk costs per frame, in nanoseconds, per round: the walk timed alone where it was,
// deeper against shallow; else the walking reference's throw over the returning one's, deeper
// against shallow, where the throw itself and the call to the walk cancel out.
spread walk_per_frame(const results& r)
{
    // Static, so the 1000 doubles stay off the stack; two threads must not run this at once.
    // r.rounds may not exceed max_rounds.
    static double ns[max_rounds];
    const int deep = walk_depth(r);
    for (unsigned i = 0; i < r.rounds; ++i) {
        double shallow_walk, deep_walk;
        if (r.walks_measured) {
            shallow_walk = r.walk_us[0][i];
            deep_walk = r.walk_us[deep][i];
        } else {
            // Subtracting within one round compares samples taken under like conditions. Noise can
            // still make a difference negative, and it is kept as it is.
            shallow_walk = r.throw_us[walking_ref][0][i] - r.throw_us[returning_ref][0][i];
            deep_walk = r.throw_us[walking_ref][deep][i] - r.throw_us[returning_ref][deep][i];
        }
        // The factor 1000 turns microseconds into nanoseconds. With walks of 0.5 us at depth 1 and
        // 5.45 us at depth 100, this is 1000 * 4.95 / 99 = 50 ns per frame.
        ns[i] = 1000 * (deep_walk - shallow_walk) / (depths[deep] - depths[0]);
    }
    return summarize(ns, r.rounds);
}

} // namespace

void print_report(const char* flavour, const results& r)
{
    printf("\n%s flavour: us per operation, medians of %u rounds (each the fastest of 3 batches); iqr: quartile spread\n", flavour, r.rounds);
    printf("throw + catch   ");
    for (int v = 0; v < variant_count; ++v)
        printf("%20s", variant_title(variant(v)));
    printf("\n");
    for (int d = 0; d < depth_count; ++d) {
        printf("  depth %4d    ", depths[d]);
        for (int v = 0; v < variant_count; ++v) {
            const spread s = summarize(r.throw_us[v][d], r.rounds);
            printf("%10.3f iqr%3.0f%%  ", s.median, iqr_percent(s));
        }
        printf("\n");
    }
    if (r.raises_measured) {
        printf("non-C++ exception (RaiseException, resumed):");
        for (int v = 0; v < raise_variant_count; ++v)
            printf("  %s %.3f", raise_titles[v], summarize(r.raise_us[v], r.rounds).median);
        printf("\n");
    }
    if (r.walks_measured) {
        printf("the walking ref's walk alone (at most 511 frames), us per walk:");
        for (int d = 0; d < depth_count; ++d) {
            const spread s = summarize(r.walk_us[d], r.rounds);
            printf("  depth %d %.3f iqr %.0f%%", depths[d], s.median, iqr_percent(s));
        }
        printf("\n");
    }
    const spread walk = walk_per_frame(r);
    printf("the walk per frame (%s, depth %d against %d): %.1f ns, quartiles %.1f-%.1f\n",
           r.walks_measured ? "timed alone" : "walking ref over returning ref", depths[walk_depth(r)],
           depths[0], walk.median, walk.low, walk.high);
    printf("query inside a catch block:");
    for (int q = 0; q < nesting_count; ++q)
        printf("  nesting %d %.4f", nestings[q], summarize(r.query_us[q], r.rounds).median);

    ratio ratios[most_ratios];
    const int n = collect_ratios(r, ratios);
    printf("\n\nratio (median of per-round ratios)                 measured      quartiles        target\n");
    for (int i = 0; i < n; ++i) {
        // The ratio is taken round by round before the median, so it can differ slightly from the
        // quotient of the two medians printed above. The verdict uses the unrounded value: 1.02004
        // prints as 1.0200 yet misses a bound of 1.02.
        const spread s = summarize_ratio(ratios[i].numerator, ratios[i].denominator, r.rounds);
        printf("  %-46s %8.4f  %7.4f-%-7.4f  <= %.2f %s\n", ratios[i].title, s.median, s.low, s.high,
               ratios[i].target, s.median <= ratios[i].target ? "met" : "MISSED");
    }
    // Must come before the heap section, whose early returns would otherwise skip it in a run
    // without heap figures.
    print_exception_ptr_report(r);

    const heap_figures& h = r.heap;
    if (!h.measured)
        return;
    // The counts are unsigned, so they are made signed before the subtraction: a heap that shrank
    // by 16 bytes gives -16, which meets the target, instead of wrapping to a huge growth.
    const long long growth = (long long)h.busy_after_total - (long long)h.busy_after_first;
    printf("\nprocess heap, busy bytes: after %llu throws %llu, after %llu throws %llu: growth %lld"
           " (target 0: %s)\n",
           (unsigned long long)h.first_throws, (unsigned long long)h.busy_after_first,
           (unsigned long long)h.total_throws, (unsigned long long)h.busy_after_total, growth,
           growth <= 0 ? "met" : "MISSED");
    if (!h.counted) {
        printf("the library's heap calls were not counted\n");
        return;
    }
    printf("library heap calls per throw, steady state   HeapAlloc HeapReAlloc  HeapFree"
           "   (target 0, 0, 0 for flat)\n");
    print_calls("flat (5 throws, none nested)", h.flat, h.flat_counted_throws);
    print_calls("flat, switch off", h.flat_off, h.flat_off_counted_throws);
    print_calls("nested (catch nesting 1,2,3,2,1)", h.nested, h.nested_counted_throws);
}

// Figures that were not measured leave their rows out instead of writing zeros, so a reader of the
// CSV must cope with missing names.
void write_csv(const char* flavour, const results& r, FILE* csv)
{
    for (int v = 0; v < variant_count; ++v)
        for (int d = 0; d < depth_count; ++d)
            fprintf(csv, "%s,throw_us.%s.d%d,%.4f\n", flavour, variant_key(variant(v)), depths[d],
                    summarize(r.throw_us[v][d], r.rounds).median);
    if (r.raises_measured)
        for (int v = 0; v < raise_variant_count; ++v)
            fprintf(csv, "%s,raise_us.%s,%.4f\n", flavour, raise_keys[v], summarize(r.raise_us[v], r.rounds).median);
    if (r.walks_measured)
        for (int d = 0; d < depth_count; ++d)
            fprintf(csv, "%s,walk_us.d%d,%.4f\n", flavour, depths[d], summarize(r.walk_us[d], r.rounds).median);
    // Needs no guard, unlike the walk rows above: without walks timed alone, the figure comes from
    // the throws.
    fprintf(csv, "%s,walk_ns_per_frame,%.2f\n", flavour, walk_per_frame(r).median);
    for (int q = 0; q < nesting_count; ++q)
        fprintf(csv, "%s,query_us.n%d,%.5f\n", flavour, nestings[q], summarize(r.query_us[q], r.rounds).median);

    const heap_figures& h = r.heap;
    if (h.measured) {
        // The throw count is part of the figure's name, so runs with different heap throw counts
        // produce different names; heap.growth_bytes keeps one name throughout.
        fprintf(csv, "%s,heap.busy_bytes.after_%llu,%llu\n", flavour, (unsigned long long)h.first_throws,
                (unsigned long long)h.busy_after_first);
        fprintf(csv, "%s,heap.busy_bytes.after_%llu,%llu\n", flavour, (unsigned long long)h.total_throws,
                (unsigned long long)h.busy_after_total);
        fprintf(csv, "%s,heap.growth_bytes,%lld\n", flavour,
                (long long)h.busy_after_total - (long long)h.busy_after_first);
    }
    // Both flags are needed: busy bytes can be measured without the calls being counted, and zeros
    // here would read as a library that makes no heap calls.
    if (h.measured && h.counted) {
        const struct {
            const char* pattern;
            const heap_calls& calls;
            uint64_t throws;
        } patterns[] = {{"flat", h.flat, h.flat_counted_throws},
                        {"flat_off", h.flat_off, h.flat_off_counted_throws},
                        {"nested", h.nested, h.nested_counted_throws}};
        for (const auto& p : patterns) {
            fprintf(csv, "%s,heap.calls_per_throw.%s.HeapAlloc,%.4f\n", flavour, p.pattern, per_throw(p.calls.alloc, p.throws));
            fprintf(csv, "%s,heap.calls_per_throw.%s.HeapReAlloc,%.4f\n", flavour, p.pattern, per_throw(p.calls.realloc, p.throws));
            fprintf(csv, "%s,heap.calls_per_throw.%s.HeapFree,%.4f\n", flavour, p.pattern, per_throw(p.calls.free, p.throws));
        }
    }

    // Same ratios and order as the table, but only the median is written; quartiles, bound and
    // verdict stay out.
    ratio ratios[most_ratios];
    const int n = collect_ratios(r, ratios);
    for (int i = 0; i < n; ++i)
        fprintf(csv, "%s,%s,%.4f\n", flavour, ratios[i].key,
                summarize_ratio(ratios[i].numerator, ratios[i].denominator, r.rounds).median);
    write_exception_ptr_csv(flavour, r, csv);
}

} // namespace bench
