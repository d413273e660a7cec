// The band scheduler: one thread per unit of work asked for, at most the
// thread limit and one per kMinRowsPerBand rows; kBandsPerThread bands per
// thread, never one below kMinRowsPerBand rows; the bands cover every row
// once, in order.
#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/parallel/RowBands.h"

namespace {

// The 1000 passed to SplitRows is the work that earns one thread, so 3000 units give 3 threads and
// 999 still give one. Where rows are the tighter bound, the bands cap the threads: 40 rows make 10
// bands of four, so 10 threads although the limit is 15.
TEST(SplitRows, ThreadsFollowTheWorkTheLimitAndTheRows) {
    struct Case {
        const char* name;
        std::int64_t rows;
        double work;
        int limit;
        int threads, bands;
    };
    const Case cases[] = {
        {"less than one thread's work", 1000, 999, 15, 1, 1},
        {"three threads' work", 1000, 3000, 15, 3, 12},
        {"more work than the limit", 1000, 1e9, 15, 15, 60},
        {"one thread asked for", 1000, 1e9, 1, 1, 1},
        {"seven rows: one band", 7, 1e9, 15, 1, 1},
        {"nine rows: two bands of four or more", 9, 1e9, 15, 2, 2},
        {"forty rows: ten bands, not four per thread", 40, 1e9, 15, 10, 10},
        {"work beyond every count", 100000, 1e300, 64, 64, 256},
    };
    for (const Case& c : cases) {
        platform::SetThreadLimit(c.limit);
        const platform::RowBands split = platform::SplitRows(c.rows, c.work, 1000);
        EXPECT_EQ(split.threads, c.threads) << c.name;
        EXPECT_EQ(split.bands, c.bands) << c.name;
    }
    // The limit outlives the test and there is no fixture here to undo it. The checks in the loop
    // are all EXPECTs, so a mismatch still reaches this line.
    platform::SetThreadLimit(0);
}

// The split is built by hand instead of by SplitRows, so uneven and very small bands are covered
// too, such as 7 rows in 3 bands.
TEST(ForEachRowBand, CoversEveryRowOnceInContiguousBands) {
    for (const int rows : {1, 7, 9, 40, 1001}) {
        for (const int bands : {1, 2, 3, 10}) {
            // More bands than rows would need an empty band, which the check of first against end
            // below rules out.
            if (bands > rows) continue;
            std::mutex lock;
            std::vector<int> seen(std::size_t(rows), 0);
            int calls = 0;
            platform::ForEachRowBand(rows, platform::RowBands{2, bands},
                                     [&](int, std::int32_t first, std::int32_t end) {
                                         // Two threads may be in this callback at once, and both
                                         // the counter and the row tallies are shared.
                                         std::lock_guard<std::mutex> hold(lock);
                                         ++calls;
                                         EXPECT_LT(first, end);
                                         for (std::int32_t y = first; y < end; ++y) ++seen[std::size_t(y)];
                                     });
            EXPECT_EQ(calls, bands) << rows << " rows";
            for (int y = 0; y < rows; ++y) EXPECT_EQ(seen[std::size_t(y)], 1) << "row " << y << " of " << rows;
        }
    }
}

}  // namespace
