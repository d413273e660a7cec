// The difference measures over small hand-made pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "measure/Difference.h"

namespace {

TEST(MeasureDifference, LargestMeanAndPsnrOverTheColourBytesAlone) {
    // 2x2 pictures, rows of 6 colour bytes padded to 8; the padding differs
    // wildly and must not count.
    const std::uint8_t a[] = {0, 0, 0, 10, 10, 10, 1, 2, /**/ 100, 100, 100, 200, 200, 200, 3, 4};
    const std::uint8_t b[] = {0, 0, 0, 13, 10, 6, 255, 255, /**/ 100, 101, 100, 200, 200, 200, 99, 99};
    const measure::Difference d = measure::MeasureDifference({a, 2, 2, 8}, {b, 2, 2, 8});
    // Differences 3, 4 and 1 among 12 bytes: sum 8, squares 26.
    EXPECT_EQ(d.largest, 4);
    EXPECT_DOUBLE_EQ(d.mean, 8.0 / 12.0);
    EXPECT_DOUBLE_EQ(d.psnr, 10.0 * std::log10(255.0 * 255.0 * 12.0 / 26.0));

    const measure::Difference same = measure::MeasureDifference({a, 2, 2, 8}, {a, 2, 2, 8});
    EXPECT_EQ(same.largest, 0);
    EXPECT_EQ(same.mean, 0.0);
    EXPECT_EQ(same.psnr, std::numeric_limits<double>::infinity());
}

TEST(DifferencePicture, TheLargestDifferenceOverEveryPairByteByByte) {
    // 1x1 pictures with rows padded to 4 bytes.
    const std::uint8_t p[] = {10, 20, 30, 7};
    const std::uint8_t q[] = {15, 20, 0, 7};
    const std::uint8_t r[] = {10, 60, 31, 7};
    std::int32_t stride = 0;
    const std::vector<std::uint8_t> picture =
        measure::DifferencePicture({{p, 1, 1, 4}, {q, 1, 1, 4}, {r, 1, 1, 4}}, stride);
    EXPECT_EQ(stride, 4);
    // Blue: |10-15|, |10-10|, |15-10| -> 5; green: 40; red: |0-31| = 31; padding 0.
    EXPECT_EQ(picture, (std::vector<std::uint8_t>{5, 40, 31, 0}));
}

}  // namespace
