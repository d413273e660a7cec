// The default number of files a batch resizes at a time: one per core, fewer
// when their pictures would not fit in the memory available.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>

#include "cli/JobCount.h"
#include "platform/gdi/BitmapSize.h"

namespace {

using cli::DefaultJobCount;
using cli::JobMemory;

constexpr std::uint64_t kMiB = 1024 * 1024;

struct JobCase {
    const char* what;
    int cores;
    std::size_t files;
    std::uint64_t available;
    std::uint64_t perJob;
    int jobs;
};

TEST(DefaultJobCount, OnePerCoreLoweredToWhatTheMemoryHolds) {
    const JobCase cases[] = {
        {"memory for all: one job per core", 15, 40, 20000 * kMiB, 100 * kMiB, 15},
        {"fewer files than cores", 15, 4, 20000 * kMiB, 100 * kMiB, 4},
        {"memory holds 7 jobs", 15, 40, 700 * kMiB, 100 * kMiB, 7},
        {"memory holds 7.99 jobs: rounded down", 15, 40, 799 * kMiB, 100 * kMiB, 7},
        {"memory holds exactly 8", 15, 40, 800 * kMiB, 100 * kMiB, 8},
        {"memory holds less than one job: still one", 15, 40, 50 * kMiB, 100 * kMiB, 1},
        {"one byte left: still one", 15, 40, 1, 100 * kMiB, 1},
        {"available memory unknown: cores", 15, 40, 0, 100 * kMiB, 15},
        {"no picture size known: cores", 15, 40, 700 * kMiB, 0, 15},
        {"one core", 1, 40, 20000 * kMiB, 100 * kMiB, 1},
        {"no cores reported: one", 0, 40, 20000 * kMiB, 100 * kMiB, 1},
        {"no files: one", 15, 0, 20000 * kMiB, 100 * kMiB, 1},
        {"huge memory does not overflow", 64, 1000, UINT64_MAX, 1, 64},
    };
    for (const JobCase& c : cases) {
        EXPECT_EQ(DefaultJobCount(c.cores, c.files, c.available, c.perJob), c.jobs) << c.what;
    }
}

TEST(JobMemory, ThreeSourceBitmapsAndTwoTargets) {
    // 4000x3000: 36,000,000 bytes; 2000x1500: rows of 6000 bytes, 9,000,000.
    EXPECT_EQ(JobMemory(4000, 3000, 2000, 1500), 3u * 36000000u + 2u * 9000000u);
    // Rows are padded to 4 bytes: 5x1 takes 16 bytes, 10x2 takes 64.
    EXPECT_EQ(JobMemory(5, 1, 10, 2), 3u * 16u + 2u * 64u);
    // A size beyond any bitmap counts as the largest bitmap, not as a wrapped sum.
    const std::uint64_t largest = platform::kLargestBitmapBytes;
    EXPECT_EQ(JobMemory(100000, 100000, 200000, 200000), 5 * largest);
}

TEST(JobMemory, CountsThePicturesOwnBytesAPixel) {
    // Grey: rows of 4000 bytes; colour and alpha: 16000, and a premultiplied copy.
    EXPECT_EQ(JobMemory(4000, 3000, 2000, 1500, 1), 3u * 12000000u + 2u * 3000000u);
    EXPECT_EQ(JobMemory(4000, 3000, 2000, 1500, 3), JobMemory(4000, 3000, 2000, 1500));
    EXPECT_EQ(JobMemory(4000, 3000, 2000, 1500, 4), 4u * 48000000u + 2u * 12000000u);
    // Grey and alpha, rows padded to 4 bytes: 5x1 takes 12 bytes, 10x2 takes 40.
    EXPECT_EQ(JobMemory(5, 1, 10, 2, 2), 4u * 12u + 2u * 40u);
    const std::uint64_t largest = platform::kLargestBitmapBytes;
    EXPECT_EQ(JobMemory(100000, 100000, 200000, 200000, 1), 5 * largest);
}

// Every machine the tests run on has /proc/meminfo with MemAvailable, and
// no more of it than it has memory.
TEST(AvailableMemory, IsKnownAndBelowTheMachinesMemory) {
    const std::uint64_t available = cli::AvailableMemory();
    EXPECT_GT(available, 0u);
    EXPECT_LT(available, std::uint64_t(sysconf(_SC_PHYS_PAGES)) * std::uint64_t(sysconf(_SC_PAGE_SIZE)));
}

}  // namespace
