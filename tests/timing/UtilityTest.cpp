// The millisecond clock on a fake counter: one frequency query per process,
// the tick-count fallback, the rounding of counter readings, and huge counts.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <thread>

#include "platform/clock/PerformanceCounter.h"
#include "support/RoundingModes.h"
#include "timing/Utility.h"

namespace {

struct FakeCounter {
    bool hasCounter = true;
    std::int64_t frequency = 10'000'000;
    std::int64_t count = 0;
    std::uint32_t ticks = 0;
    int frequencyQueries = 0;
    int counterReads = 0;
    int tickReads = 0;
};
FakeCounter fake;

bool FakeFrequency(std::int64_t* frequency) {
    ++fake.frequencyQueries;
    if (!fake.hasCounter) return false;
    *frequency = fake.frequency;
    return true;
}
bool FakeCount(std::int64_t* count) {
    ++fake.counterReads;
    *count = fake.count;
    return true;
}
std::uint32_t FakeTicks() {
    ++fake.tickReads;
    return fake.ticks;
}

class ClockOnFakeCounter : public ::testing::Test {
protected:
    void SetUp() override {
        fake = FakeCounter{};
        Utility::testing::UseClockSource({&FakeFrequency, &FakeCount, &FakeTicks});
    }
    void TearDown() override { Utility::testing::UsePlatformClockSource(); }
};

TEST_F(ClockOnFakeCounter, AsksForTheFrequencyOnceAtTheFirstCall) {
    EXPECT_EQ(Utility::testing::CachedFrequency(), 0);
    EXPECT_EQ(fake.frequencyQueries, 0);
    fake.count = 20'000'000;
    EXPECT_EQ(GetMilliseconds(), 20'000'000);  // 2 s = 2000 ms
    EXPECT_EQ(Utility::testing::CachedFrequency(), 10'000'000);
    fake.count = 30'000'000;
    EXPECT_EQ(GetMilliseconds(), 30'000'000);
    EXPECT_EQ(fake.frequencyQueries, 1);
    EXPECT_EQ(fake.counterReads, 2);
    EXPECT_EQ(fake.tickReads, 0);
}

TEST_F(ClockOnFakeCounter, WithoutACounterEveryCallReturnsWholeTickMilliseconds) {
    fake.hasCounter = false;
    const struct {
        std::uint32_t ticks;
        std::int64_t stored;
    } cases[] = {
        {0, 0},
        {1, 10'000},
        {123'456, 1'234'560'000},
        {2'147'483'647u, 21'474'836'470'000},
        {2'147'483'648u, -21'474'836'480'000},  // above INT32_MAX reads as negative
        {4'000'000'000u, -2'949'672'960'000},   // -294967296 ms
        {4'294'967'295u, -10'000},
    };
    for (const auto& c : cases) {
        fake.ticks = c.ticks;
        EXPECT_EQ(GetMilliseconds(), c.stored) << "ticks " << c.ticks;
    }
    EXPECT_EQ(Utility::testing::CachedFrequency(), -1);
    EXPECT_EQ(fake.frequencyQueries, 1);
    EXPECT_EQ(fake.counterReads, 0);
    EXPECT_EQ(fake.tickReads, int(std::size(cases)));
}

TEST_F(ClockOnFakeCounter, AZeroOrNegativeFrequencyCountsAsNoCounter) {
    for (std::int64_t frequency : {std::int64_t(0), std::int64_t(-5)}) {
        fake = FakeCounter{};
        fake.frequency = frequency;
        fake.ticks = 7;
        Utility::testing::UseClockSource({&FakeFrequency, &FakeCount, &FakeTicks});
        EXPECT_EQ(GetMilliseconds(), 70'000);
        EXPECT_EQ(GetMilliseconds(), 70'000);
        EXPECT_EQ(fake.frequencyQueries, 1) << "frequency " << frequency;
        EXPECT_EQ(fake.counterReads, 0);
    }
}

TEST_F(ClockOnFakeCounter, ConvertsReadingsLikeTheWorkedExamples) {
    const struct {
        std::int64_t frequency;
        std::int64_t count;
        std::int64_t stored;
    } cases[] = {
        {10'000'000, 12'345'678'901, 12'345'678'901},  // 1234567.8901 ms
        {3'000'000, 1, 3},                             // 0.000333... ms
        {3'000'000, 2, 7},                             // 0.000666... ms
        {3'000'000, -1, -3},
        {1'000, 0, 0},
        {1'000, 1, 10'000},                  // 1 ms
        {2'000'000, 1, 5},                   // 0.0005 exactly: stays 5
        {20'000'000, 1, 0},                  // 0.00005 ms: 0.5 units, the tie goes to even 0
        {20'000'000, 5, 2},                  // 2.5 units: the tie goes to even 2
        {20'000'000, 7, 4},                  // 3.5 units: the tie goes to even 4
        {3'579'545, 3'579'545, 10'000'000},  // one second on an ACPI-style counter
    };
    for (const auto& c : cases) {
        fake = FakeCounter{};
        fake.frequency = c.frequency;
        fake.count = c.count;
        Utility::testing::UseClockSource({&FakeFrequency, &FakeCount, &FakeTicks});
        EXPECT_EQ(GetMilliseconds(), c.stored) << "F " << c.frequency << " C " << c.count;
        EXPECT_EQ(Utility::CounterToMillisecondTime(c.count, c.frequency), c.stored);
    }
}

// Wherever C x 1000 fits 64 bits the conversion is the plain formula: the
// 64-bit product divided in double, then x10000 rounded half to even.
TEST(CounterToMillisecondTime, EqualsThePlainFormulaWhereTheProductFits64Bits) {
    constexpr std::int64_t kLargestExactCount = std::numeric_limits<std::int64_t>::max() / 1000;
    std::mt19937_64 random(20261222);
    std::uniform_int_distribution<std::int64_t> counts(-(std::int64_t(1) << 53) / 1000, (std::int64_t(1) << 53) / 1000);
    std::uniform_int_distribution<std::int64_t> anyCounts(-kLargestExactCount, kLargestExactCount);
    std::uniform_int_distribution<std::int64_t> frequencies(1, std::int64_t(1) << 40);
    for (int i = 0; i < 200'000; ++i) {
        const std::int64_t c = i % 3 == 2 ? anyCounts(random) : counts(random);
        const std::int64_t f = i % 2 ? frequencies(random) : 10'000'000;
        const double milliseconds = double(c * 1000) / double(f);
        const double units = std::nearbyint(milliseconds * 10000.0);
        if (!(units < 9223372036854775808.0 && units >= -9223372036854775808.0)) continue;  // saturates
        ASSERT_EQ(Utility::CounterToMillisecondTime(c, f), std::int64_t(units)) << "C " << c << " F " << f;
    }
}

TEST(CounterToMillisecondTime, MultipliesInDoubleWhereTheProductWouldOverflow64Bits) {
    // 9223372036854775 is the last count whose product with 1000 fits 64 bits;
    // past it C x 1000 is formed in double, which still gives these values.
    const struct {
        std::int64_t count;
        std::int64_t frequency;
        std::int64_t stored;
    } cases[] = {
        // 922337203685.4775 ms; x10000 is past 2^53, where doubles step by 2.
        {9'223'372'036'854'775, 10'000'000, 9'223'372'036'854'776},
        // Past it: 2^60 counts at 3 GHz are 384307168202.2823... ms.
        {std::int64_t(1) << 60, 3'000'000'000, 3'843'071'682'022'824},
        {std::numeric_limits<std::int64_t>::max(), 3'000'000'000, 30'744'573'456'182'588},
        {std::numeric_limits<std::int64_t>::min(), 3'000'000'000, -30'744'573'456'182'588},
        // Results past the 64-bit range saturate rather than wrap.
        {std::numeric_limits<std::int64_t>::max(), 1, std::numeric_limits<std::int64_t>::max()},
        {std::numeric_limits<std::int64_t>::min(), 1, std::numeric_limits<std::int64_t>::min()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utility::CounterToMillisecondTime(c.count, c.frequency), c.stored)
            << "C " << c.count << " F " << c.frequency;
    }
}

TEST(MillisecondTimeToSeconds, DividesByTenThousandThenByAThousand) {
    EXPECT_DOUBLE_EQ(Utility::MillisecondTimeToSeconds(156'250), 0.015625);
    EXPECT_DOUBLE_EQ(Utility::MillisecondTimeToSeconds(12'345'678'901), 1234.5678901);
    EXPECT_EQ(Utility::MillisecondTimeToSeconds(0), 0.0);
}

TEST(PlatformClock, RunsForwardAtTenMillionCountsPerSecond) {
    Utility::testing::UsePlatformClockSource();
    std::int64_t frequency = 0;
    ASSERT_TRUE(platform::QueryPerformanceFrequency(&frequency));
    EXPECT_EQ(frequency, 10'000'000);
    const std::int64_t first = GetMilliseconds();
    std::int64_t later = first;
    // The monotonic clock moves by at least 100 ns between a handful of readings.
    for (int i = 0; i < 1'000'000 && later == first; ++i) later = GetMilliseconds();
    EXPECT_GT(later, first);
    EXPECT_EQ(Utility::testing::CachedFrequency(), 10'000'000);
}

TEST(PlatformClock, TickCountCountsMilliseconds) {
    const std::uint32_t before = platform::GetTickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // Unsigned subtraction stays right across a wrap of the 32-bit count.
    const std::uint32_t elapsed = platform::GetTickCount() - before;
    EXPECT_GE(elapsed, 29u);
    EXPECT_LT(elapsed, 10'000u);
}

class ClockInAnyMode : public UnderEveryRoundingMode {};

// At 256 counts per second the quotients are exact binary fractions, so these
// readings are exact ties of ten-thousandths, which go to the even one in
// every rounding mode.
TEST_P(ClockInAnyMode, SendsTiesToTheEvenTenThousandth) {
    const struct {
        std::int64_t count;
        std::int64_t stored;
    } cases[] = {
        {1, 39'062},   // 3.90625 ms = 39062.5 units
        {3, 117'188},  // 11.71875 ms = 117187.5 units
        {-1, -39'062}, {-3, -117'188}, {256, 10'000'000},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utility::CounterToMillisecondTime(c.count, 256), c.stored) << "C " << c.count;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, ClockInAnyMode, ::testing::ValuesIn(kRoundingModes), RoundingModeName);

}  // namespace
