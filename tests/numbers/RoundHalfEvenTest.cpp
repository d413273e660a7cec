// RoundHalfEven: nearest integer, ties to even, the same in every rounding mode.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "numbers/RoundHalfEven.h"
#include "support/RoundingModes.h"

namespace {

// Keeps the compiler from folding a call with a constant argument, which it
// would do in the default mode whatever the mode at run time.
double Opaque(double value) {
    volatile double stored = value;
    return stored;
}

class RoundHalfEvenTest : public UnderEveryRoundingMode {};

TEST_P(RoundHalfEvenTest, SendsTiesToTheEvenIntegerAndEverythingElseToTheNearest) {
    const struct {
        double value, rounded;
    } cases[] = {
        {0.5, 0.0},
        {1.5, 2.0},
        {2.5, 2.0},
        {3.5, 4.0},
        {-0.5, -0.0},
        {-1.5, -2.0},
        {-2.5, -2.0},
        {-3.5, -4.0},
        {1534.5, 1534.0},
        {511.5, 512.0},
        {0.49999999999999994, 0.0},
        {2.4999999999999996, 2.0},
        {2.5000000000000004, 3.0},
        {-2.5000000000000004, -3.0},
        {0.0, 0.0},
        {7.0, 7.0},
        {4503599627370495.5, 4503599627370496.0},  // 2^52 - 0.5: a tie to the even 2^52
        {4503599627370497.0, 4503599627370497.0},  // past 2^52 every double is whole
        {1e300, 1e300},
    };
    for (const auto& c : cases) {
        const double rounded = RoundHalfEven(Opaque(c.value));
        EXPECT_EQ(rounded, c.rounded) << c.value;
        EXPECT_EQ(std::signbit(rounded), std::signbit(c.rounded)) << c.value;
    }
}

TEST_P(RoundHalfEvenTest, KeepsZerosInfinitiesAndNaN) {
    constexpr double kInfinity = std::numeric_limits<double>::infinity();
    EXPECT_TRUE(std::signbit(RoundHalfEven(Opaque(-0.0))));
    EXPECT_TRUE(std::signbit(RoundHalfEven(Opaque(-0.25))));
    EXPECT_EQ(RoundHalfEven(Opaque(kInfinity)), kInfinity);
    EXPECT_EQ(RoundHalfEven(Opaque(-kInfinity)), -kInfinity);
    EXPECT_TRUE(std::isnan(RoundHalfEven(Opaque(std::nan("")))));
}

// The library's own rounding, to show that the mode is in force: nearbyint
// follows it, RoundHalfEven does not.
TEST_P(RoundHalfEvenTest, DiffersFromNearbyintWhereTheModeIsNotToNearest) {
    const double tie = Opaque(2.5);
    const double expectedNearbyint = GetParam().mode == FE_UPWARD ? 3.0 : 2.0;
    EXPECT_EQ(std::nearbyint(tie), expectedNearbyint);
    EXPECT_EQ(RoundHalfEven(tie), 2.0);
    EXPECT_EQ(std::nearbyint(Opaque(1.5)), GetParam().mode == FE_TONEAREST || GetParam().mode == FE_UPWARD ? 2.0 : 1.0);
    EXPECT_EQ(RoundHalfEven(Opaque(1.5)), 2.0);
}

INSTANTIATE_TEST_SUITE_P(Modes, RoundHalfEvenTest, ::testing::ValuesIn(kRoundingModes), RoundingModeName);

}  // namespace
