// Medians and quartiles of a round's samples: a timed batch that a neighbouring process
// disturbed moves the quartiles, not the median.
#ifndef ORVANE_BENCH_STATS_H
#define ORVANE_BENCH_STATS_H

namespace bench {

struct spread {
    double median;
    double low;   // first quartile
    double high;  // third quartile
};

// Of `count` samples (count >= 1); the samples are left as they were.
spread summarize(const double* samples, unsigned count);

// The spread of numerator[i] / denominator[i]: two figures taken in the same round, close
// together in time, so that a slow drift of the machine's speed cancels out.
spread summarize_ratio(const double* numerator, const double* denominator, unsigned count);

} // namespace bench

#endif
