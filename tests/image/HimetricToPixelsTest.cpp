// HimetricToPixels and its inverse PixelsToHimetric: rounding, axes, range.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "image/HimetricToPixels.h"
#include "platform/picture/Picture.h"
#include "support/RoundingModes.h"

namespace {

// Restores the screen's 15 twips per pixel after a test changes them.
class HimetricTest : public ::testing::Test {
protected:
    void TearDown() override { platform::testing::SetTwipsPerPixel(15.0f, 15.0f); }
};

// The largest pixel length whose HIMETRIC length fits a signed 32-bit integer.
constexpr std::int64_t kLargestHimetricPixels = 81164736;
// Up to this length the 32-bit product L x 1440 does not overflow:
// 1491308 HIMETRIC is 56364.4 pixels.
constexpr std::int32_t kLargest32BitProductPixels = 56364;

TEST_F(HimetricTest, WorkedExample) { EXPECT_EQ(HimetricToPixels(2646, true), 100); }

struct Conversion {
    std::int32_t himetric;
    float twipsX, twipsY;
    bool horizontal;
    std::int32_t pixels;
};

TEST_F(HimetricTest, RoundsToNearestWithTiesToEvenOnTheRequestedAxis) {
    // With 576 twips per pixel, 2540 HIMETRIC (1440 twips) is exactly 2.5 pixels.
    const Conversion cases[] = {
        {2540, 576, 15, true, 2},    // 2.5 -> 2
        {7620, 576, 15, true, 8},    // 7.5 -> 8
        {12700, 576, 15, true, 12},  // 12.5 -> 12
        {-2540, 576, 15, true, -2},  // -2.5 -> -2
        {2540, 960, 15, true, 2},    // 1.5 -> 2
        {2540, 15, 576, false, 2},   // the vertical axis reads Y
        {2540, 576, 15, false, 96},  // ... and not X: 1440 / 15
        {2646, 15, 30, false, 50},   // 50.003
        {0, 15, 15, true, 0},
        {1491308, 15, 15, true, 56364},  // the last 32-bit product
        {2000000, 15, 15, true, 75591},  // a 32-bit product would wrap negative here
        {std::numeric_limits<std::int32_t>::max(), 15, 15, false, 81164736},
    };
    for (const Conversion& c : cases) {
        platform::testing::SetTwipsPerPixel(c.twipsX, c.twipsY);
        EXPECT_EQ(HimetricToPixels(c.himetric, c.horizontal), c.pixels)
            << c.himetric << " HIMETRIC at " << c.twipsX << "/" << c.twipsY << " twips";
    }
}

TEST_F(HimetricTest, ResultsOutsideThe32BitRangeRaise) {
    const float badTwips[] = {0.01f, 0.0f, -0.0f, std::numeric_limits<float>::quiet_NaN()};
    for (float twips : badTwips) {
        platform::testing::SetTwipsPerPixel(twips, twips);
        EXPECT_THROW(HimetricToPixels(std::numeric_limits<std::int32_t>::max(), true), std::range_error) << twips;
        EXPECT_THROW(HimetricToPixels(std::numeric_limits<std::int32_t>::min(), false), std::range_error) << twips;
    }
    platform::testing::SetTwipsPerPixel(0.01f, 0.01f);
    EXPECT_EQ(HimetricToPixels(1, true), 57);  // 0.567 twips / 0.01: small lengths still convert
}

// PixelsToHimetric rounds pixels x 2540 / 96, which is off by at most 0.5
// HIMETRIC = 0.019 pixels, so converting back always rounds to the same pixel
// length. Checked for every length whose product fits 32 bits, and sampled
// from there up to the largest HIMETRIC length.
TEST_F(HimetricTest, PictureSizesRoundTripExactly) {
    for (std::int32_t pixels = 0; pixels <= kLargest32BitProductPixels; ++pixels) {
        const std::int32_t himetric = platform::PixelsToHimetric(pixels);
        ASSERT_EQ(HimetricToPixels(himetric, true), pixels);
        ASSERT_EQ(HimetricToPixels(himetric, false), pixels);
    }
    for (std::int64_t pixels = kLargest32BitProductPixels; pixels <= kLargestHimetricPixels; pixels += 9973) {
        ASSERT_EQ(HimetricToPixels(platform::PixelsToHimetric(pixels), true), pixels);
    }
    for (std::int64_t pixels = kLargestHimetricPixels - 2000; pixels <= kLargestHimetricPixels; ++pixels) {
        ASSERT_EQ(HimetricToPixels(platform::PixelsToHimetric(pixels), false), pixels);
    }
    EXPECT_EQ(platform::PixelsToHimetric(100), 2646);
    EXPECT_EQ(platform::PixelsToHimetric(12), 318);  // 317.5 rounds up; either way converts back to 12
    EXPECT_THROW(platform::PixelsToHimetric(kLargestHimetricPixels + 1), platform::PictureError);
    EXPECT_THROW(platform::PixelsToHimetric(-1), platform::PictureError);
}

class HimetricInAnyMode : public UnderEveryRoundingMode {
protected:
    void TearDown() override {
        platform::testing::SetTwipsPerPixel(15.0f, 15.0f);
        UnderEveryRoundingMode::TearDown();
    }
};

// With 576 twips per pixel the conversions are exact, and the ties go to the
// even length in every mode.
TEST_P(HimetricInAnyMode, SendsTiesToTheEvenLength) {
    platform::testing::SetTwipsPerPixel(576.0f, 576.0f);
    EXPECT_EQ(HimetricToPixels(2540, true), 2);     // 2.5
    EXPECT_EQ(HimetricToPixels(7620, false), 8);    // 7.5
    EXPECT_EQ(HimetricToPixels(-2540, true), -2);   // -2.5
    EXPECT_EQ(HimetricToPixels(-7620, false), -8);  // -7.5
}

INSTANTIATE_TEST_SUITE_P(Modes, HimetricInAnyMode, ::testing::ValuesIn(kRoundingModes), RoundingModeName);

}  // namespace
