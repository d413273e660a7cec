// How a resize is split across threads: one thread per 256 KiB written and
// read, never more than the setting allows or than one per four rows, and a
// few bands per thread.
#include <gtest/gtest.h>

#include "resize/ImageResize.h"
#include "resize/RowSchedule.h"

namespace {

TEST(RowBands, ThreadsFollowTheWorkTheSettingAndTheRows) {
    struct Case {
        const char* name;
        std::int32_t rows;
        std::int64_t bytes;
        int setting;
        int threads, bands;
    };
    const Case cases[] = {
        // 192x144 enlarged to 384x288: 331776 bytes written, 82944 read.
        {"the bird at 200 %", 288, 414720, 15, 1, 1},
        {"just two threads' worth", 1000, 2 * 262144, 15, 2, 8},
        {"1920x1080 to 3840x2160", 2160, 24883200 + 6220800, 15, 15, 60},
        {"one thread asked for", 2160, 24883200 + 6220800, 1, 1, 1},
        {"two rows, 64 threads asked for", 2, 1000000LL * 3 * 2 * 3, 64, 1, 1},
        {"eight rows, 64 threads asked for", 8, 1000000LL * 3 * 8 * 3, 64, 2, 2},
        {"more threads than cores", 4000, 100000000, 64, 64, 256},
    };
    for (const Case& c : cases) {
        ImageResize::SetThreadCount(c.setting);
        const platform::RowBands split = RowBandsFor(c.rows, c.bytes);
        EXPECT_EQ(split.threads, c.threads) << c.name;
        EXPECT_EQ(split.bands, c.bands) << c.name;
    }
    ImageResize::SetThreadCount(0);
}

}  // namespace
