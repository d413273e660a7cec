// The scale arithmetic: slider step to single-precision factor, and source
// side to target side with ties to even and a floor of 1.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "resize/ScaleMath.h"
#include "support/RoundingModes.h"

namespace {

// The comparison is exact, with no tolerance, so a factor one float away from the expected one
// already fails.
TEST(ScaleFactorForStep, GivesTheSinglePrecisionPowerOfTwo) {
    // Each expected value is the float nearest to 2^(v/10), written with the
    // fewest digits that identify it.
    const struct {
        int step;
        float factor;
    } cases[] = {
        {-30, 0.125f},    {-29, 0.13397168f}, {-20, 0.25f},    {-10, 0.5f},     {-5, 0.70710677f}, {-2, 0.8705506f},
        {-1, 0.933033f},  {0, 1.0f},          {1, 1.0717734f}, {5, 1.4142135f}, {10, 2.0f},        {11, 2.1435468f},
        {13, 2.4622889f}, {20, 4.0f},         {29, 7.464264f}, {30, 8.0f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ScaleFactorForStep(c.step), c.factor) << "step " << c.step;
    }
    // The exact single-precision value of 2^0.1.
    EXPECT_EQ(double(ScaleFactorForStep(1)), 1.07177340984344482421875);
}

TEST(ScaleFactorForStep, DividesInFloatingPointNotIntegers) {
    // An integer division of 1 / 10 would give 2^0 = 1.
    EXPECT_GT(ScaleFactorForStep(1), 1.0f);
    // The same for a negative step: an integer -29 / 10 is -2 and would give exactly 0.25, while
    // 2^-2.9 is about 0.134.
    EXPECT_LT(ScaleFactorForStep(-29), 0.25f);
    // The second argument is the number of steps per doubling. One step of one is a full doubling,
    // where the default makes it a tenth.
    EXPECT_EQ(ScaleFactorForStep(1, 1), 2.0f);
}

TEST(ScaleFactorForStep, EveryStepIsTheRoundedDoublePower) {
    for (int step = kScaleStepMin; step <= kScaleStepMax; ++step) {
        const double exact = std::exp2(step / 10.0);
        // nextafter gives the floats directly below and above the factor, as the targets 0 and 100
        // lie on either side of it. If neither is closer to the double power, the factor is the
        // correctly rounded one. An equal distance is allowed.
        const float factor = ScaleFactorForStep(step);
        // No float lies nearer to the double power than the one returned.
        EXPECT_LE(std::fabs(double(factor) - exact), std::fabs(double(std::nextafter(factor, 0.0f)) - exact)) << step;
        EXPECT_LE(std::fabs(double(factor) - exact), std::fabs(double(std::nextafter(factor, 100.0f)) - exact)) << step;
    }
}

TEST(TargetSide, RoundsHalfToEvenAndNeverGoesBelowOne) {
    const float slider1 = ScaleFactorForStep(1);
    // The ties use the factors 0.125 and 0.5, powers of two whose products are exact, so 2.5
    // really is 2.5 when it is rounded. Sides of 0 and below are covered as well and also give 1.
    const struct {
        std::int32_t side;
        float factor;
        std::int32_t target;
    } cases[] = {
        {4, 0.125f, 1},                            // 0.5 -> 0, clamped to 1
        {12, 0.125f, 2},                           // 1.5 -> 2
        {20, 0.125f, 2},                           // 2.5 -> 2, not 3
        {28, 0.125f, 4},                           // 3.5 -> 4
        {5, 0.5f, 2},                              // 2.5 -> 2
        {7, 0.5f, 4},                              // 3.5 -> 4
        {1, 0.125f, 1},      {640, slider1, 686},  // 685.93498...
        {100, slider1, 107},                       // 107.177...
        {640, 2.0f, 1280},   {3, 8.0f, 24},       {0, 2.0f, 1}, {-5, 2.0f, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TargetSide(c.side, c.factor), c.target) << c.side << " x " << c.factor;
    }
}

TEST(TargetSide, UsesTheSinglePrecisionFactorNotTheExactPower) {
    // 2^24 x float(2^0.1) is exactly 17981374, while 2^24 x 2^0.1 is
    // 17981374.88..., which would round to 17981375.
    EXPECT_EQ(TargetSide(std::int32_t(1) << 24, ScaleFactorForStep(1)), 17981374);
}

TEST(TargetSide, TakesAnyDoubleFactor) {
    EXPECT_EQ(TargetSide(10, 0.3), 3);
    EXPECT_EQ(TargetSide(3, 0.5), 2);        // 1.5 -> 2
    EXPECT_EQ(TargetSide(1000, 0.0015), 2);  // 1.5 -> 2
    // The product is 0.000001, which rounds to 0 and is then raised to 1.
    EXPECT_EQ(TargetSide(1000, 1e-9), 1);
}

TEST(TargetSide, SaturatesWhenTheProductLeavesThe32BitRange) {
    EXPECT_EQ(TargetSide(5, 1e300), std::numeric_limits<std::int32_t>::max());
    // A NaN product has no order, so it would slip past a plain "too large" comparison. It is
    // expected to give the maximum too.
    EXPECT_EQ(TargetSide(5, std::nan("")), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(TargetSide(std::numeric_limits<std::int32_t>::max(), 8.0f), std::numeric_limits<std::int32_t>::max());
    // 2^28 x 8 is 2^31, one more than the largest 32-bit side. One source pixel less gives 2^31 -
    // 8, which fits and must come back unchanged.
    EXPECT_EQ(TargetSide(std::int32_t(1) << 28, 8.0f), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(TargetSide((std::int32_t(1) << 28) - 1, 8.0f), 2147483640);
}

class TargetSideInAnyMode : public UnderEveryRoundingMode {};

// A rounding that followed the current floating-point mode would turn 2.5 into 3 when rounding
// upwards and 3.5 into 3 when rounding downwards. The last case is a whole product, which no mode
// may move.
TEST_P(TargetSideInAnyMode, SendsTiesToTheEvenSide) {
    EXPECT_EQ(TargetSide(5, 0.5), 2);      // 2.5
    EXPECT_EQ(TargetSide(7, 0.5), 4);      // 3.5
    EXPECT_EQ(TargetSide(20, 0.125f), 2);  // 2.5
    EXPECT_EQ(TargetSide(3, 0.5), 2);      // 1.5
    EXPECT_EQ(TargetSide(640, 2.0f), 1280);
}

INSTANTIATE_TEST_SUITE_P(Modes, TargetSideInAnyMode, ::testing::ValuesIn(kRoundingModes), RoundingModeName);

}  // namespace

// Here the side is divided by the factor, the opposite of TargetSide: 7 / 3 = 2.33 gives 2, and 3
// / 8 = 0.375 rounds to 0 and is raised to 1.
TEST(ReducedSide, DividesRoundsHalfToEvenAndNeverGoesBelowOne) {
    struct Case {
        std::int32_t side;
        double factor;
        std::int32_t reduced;
    } const cases[] = {
        {100, 2.0, 50},
        {101, 2.0, 50},  // 50.5: the even neighbour
        {103, 2.0, 52},  // 51.5
        {7, 3.0, 2},
        {1, 8.0, 1},
        {3, 8.0, 1},  // below a half still one pixel
        {640, double(ScaleFactorForStep(10)), 320},
        {1000, double(ScaleFactorForStep(5)), 707},  // 707.106...
    };
    for (const Case& c : cases) EXPECT_EQ(ReducedSide(c.side, c.factor), c.reduced) << c.side << " / " << c.factor;
}
