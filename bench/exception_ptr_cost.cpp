#include "exception_ptr_cost.h"

#include <exception>
#include <vector>

#include "clock.h"
#include "frame.h"

namespace bench {

namespace {

struct kept_error {
    int depth;
};

volatile unsigned caught;

BENCH_FRAME void throw_at_depth_1()
{
    throw kept_error{1};
}

// The rethrow at the throw's depth, so that both raises unwind the same frames.
BENCH_FRAME void rethrow_at_depth_1(const std::exception_ptr& exception)
{
    std::rethrow_exception(exception);
}

std::exception_ptr thrown_and_kept()
{
    try {
        throw_at_depth_1();
    } catch (const kept_error&) {
        return std::current_exception();
    }
    return nullptr;
}

} // namespace

double time_round_trips(unsigned count)
{
    const int64_t start = ticks();
    for (unsigned i = 0; i < count; ++i) {
        const std::exception_ptr kept = thrown_and_kept();
        try {
            rethrow_at_depth_1(kept);
        } catch (const kept_error&) {
            caught = caught + 1;
        }
    }
    return us_per_op(start, ticks(), count);
}

double time_rethrows(unsigned count)
{
    const std::exception_ptr kept = thrown_and_kept();
    const int64_t start = ticks();
    for (unsigned i = 0; i < count; ++i) {
        try {
            rethrow_at_depth_1(kept);
        } catch (const kept_error&) {
            caught = caught + 1;
        }
    }
    return us_per_op(start, ticks(), count);
}

void size_exception_ptr_batches(double batch_us, batch_sizes& sizes)
{
    time_round_trips(4);
    sizes.round_trips = batch_for(batch_us, time_round_trips(20));
    time_rethrows(4);
    sizes.rethrows = batch_for(batch_us, time_rethrows(20));
}

void time_exception_ptr_round(const batch_sizes& sizes, double& round_trip_us, double& rethrow_us)
{
    // First touches: the thread's slot and its record, the allocator's chunks.
    time_round_trips(2);
    round_trip_us = fastest([&] { return time_round_trips(sizes.round_trips); });
    rethrow_us = fastest([&] { return time_rethrows(sizes.rethrows); });
}

bool measure_kept(unsigned count, uint64_t (*busy_bytes)(), kept_heap& out)
{
    // Reserved first, and cleared keeping its capacity: the vector's own block is in every reading.
    std::vector<std::exception_ptr> kept;
    kept.reserve(count);
    const auto keep_all = [&] {
        for (unsigned i = 0; i < count; ++i)
            kept.push_back(thrown_and_kept());
    };
    // Once before the readings, for what the first throws of a thread or set-up allocate for good.
    keep_all();
    kept.clear();

    const uint64_t before = busy_bytes();
    keep_all();
    const uint64_t held = busy_bytes();
    kept.clear();
    const uint64_t after = busy_bytes();
    out.held = int64_t(held - before);
    out.released = int64_t(after - before);
    return before && held && after;
}

} // namespace bench
