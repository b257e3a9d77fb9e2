/*
 * Reduces samples to a median and quartiles: both entry points fill a local array, with the
 * samples or their pairwise ratios, then sort it and interpolate.
 */
#include "stats.h"

#include <stdlib.h>

namespace bench {

namespace {

// Samples past this count are ignored; it fixes the size of the stack arrays.
constexpr unsigned most_samples = 1024;

int by_value(const void* a, const void* b)
{
    const double x = *static_cast<const double*>(a);
    const double y = *static_cast<const double*>(b);
    return x < y ? -1 : x > y ? 1 : 0;
}

// Linear interpolation between the closest ranks of a sorted array.
double quantile(const double* sorted, unsigned count, double q)
{
    // For 1 2 3 4 and q 0.25 the position is 0.75, giving 1 * 0.25 + 2 * 0.75 = 1.75. A count of 0
    // would wrap count - 1.
    const double position = q * (count - 1);
    const unsigned below = unsigned(position);
    if (below + 1 >= count)
        return sorted[count - 1];
    const double fraction = position - below;
    return sorted[below] * (1 - fraction) + sorted[below + 1] * fraction;
}

spread summarize_in_place(double* values, unsigned count)
{
    qsort(values, count, sizeof *values, by_value);
    return spread{quantile(values, count, 0.5), quantile(values, count, 0.25),
                  quantile(values, count, 0.75)};
}

} // namespace

spread summarize(const double* samples, unsigned count)
{
    double values[most_samples];
    if (count > most_samples)
        count = most_samples;
    for (unsigned i = 0; i < count; ++i)
        values[i] = samples[i];
    return summarize_in_place(values, count);
}

spread summarize_ratio(const double* numerator, const double* denominator, unsigned count)
{
    double values[most_samples];
    if (count > most_samples)
        count = most_samples;
    // Divides before sorting, while index i still means the same round in both arrays.
    for (unsigned i = 0; i < count; ++i)
        values[i] = numerator[i] / denominator[i];
    return summarize_in_place(values, count);
}

} // namespace bench
