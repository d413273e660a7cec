// Pattern formatting: decimals, grouping, minimum digits, rounding of the exact
// binary value, and the timing texts built from raw clock counts.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/widgets/NumberFormat.h"
#include "support/TestNames.h"
#include "timing/Utility.h"

namespace {

struct FormatCase {
    double value;
    const char* pattern;
    const char* expected;
};

class FormatNumberTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatNumberTest, FormatsByPattern) {
    const FormatCase& c = GetParam();
    EXPECT_EQ(widgets::FormatNumber(c.value, c.pattern), c.expected) << c.value << " with " << c.pattern;
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, FormatNumberTest,
    ::testing::Values(
        FormatCase{200.0, "##0.00", "200.00"}, FormatCase{0.0, "##0.00", "0.00"}, FormatCase{12.5, "##0.00", "12.50"},
        // Single-precision products as the percent box gets them.
        FormatCase{double(0.8705506f * 100.0f), "##0.00", "87.06"},
        FormatCase{double(1.0717734f * 100.0f), "##0.00", "107.18"},
        FormatCase{1234567.891, "##0.00", "1234567.89"},  // no grouping without ','
        FormatCase{0.015625, "##,###,##0.000", "0.016"}, FormatCase{1234.5678901, "##,###,##0.000", "1,234.568"},
        FormatCase{999.9996, "##,###,##0.000", "1,000.000"},  // the carry reaches a new group
        FormatCase{1234567890.5, "##,###,##0.000", "1,234,567,890.500"},
        FormatCase{0.0625, "##,###,##0.000", "0.063"},  // an exact half rounds away from zero
        FormatCase{0.0005, "##,###,##0.000", "0.001"},  // just above half in binary
        FormatCase{0.0045, "##,###,##0.000", "0.004"},  // just below half in binary
        FormatCase{-2.5, "##0.00", "-2.50"}, FormatCase{-0.001, "##0.00", "0.00"}, FormatCase{7.0, "000", "007"}),
    [](const auto& info) {
        return "Pattern_" + TestNamePart(info.param.pattern) + "_of_" + TestNamePart(info.param.value);
    });

TEST(TimingCaptionTest, ElapsedCountsGiveSecondsWithThreeDecimals) {
    struct Case {
        std::int64_t elapsed;
        const char* seconds;
    } const cases[] = {{156250, "0.016"}, {12345678901, "1,234.568"}, {0, "0.000"}, {4999, "0.000"}, {5000, "0.001"}};
    for (const Case& c : cases) {
        EXPECT_EQ(widgets::FormatNumber(Utility::MillisecondTimeToSeconds(c.elapsed), "##,###,##0.000"), c.seconds)
            << c.elapsed;
    }
}

TEST(FormatNumberTest, NonFiniteValuesHaveWords) {
    EXPECT_EQ(widgets::FormatNumber(INFINITY, "##0.00"), "Infinity");
    EXPECT_EQ(widgets::FormatNumber(-INFINITY, "##,###,##0.000"), "-Infinity");
    EXPECT_EQ(widgets::FormatNumber(NAN, "##0.00"), "NaN");
}

}  // namespace
