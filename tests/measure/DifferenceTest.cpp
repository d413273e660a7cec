// The difference measures over small hand-made pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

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

namespace {

// Pictures with alpha are compared as they show: colour under a transparent
// pixel does not count, the alpha does, and colour counts premultiplied.
TEST(MeasureDifference, AlphaCountsAndHiddenColourDoesNot) {
    struct Case {
        const char* what;
        int channels;
        std::vector<std::uint8_t> a, b;  // 2 pixels, no padding (rows of 8 bytes)
        int largest;
        double mean;
    };
    const Case cases[] = {
        {"hidden colour", 4, {9, 200, 40, 0, 1, 2, 3, 255}, {250, 0, 7, 0, 1, 2, 3, 255}, 0, 0.0},
        // 200 x 128 / 255 = 100.4 -> 100, against 200: the colour bytes differ by 100, the alpha by 127.
        {"alpha",
         4,
         {200, 200, 200, 128, 1, 2, 3, 255},
         {200, 200, 200, 255, 1, 2, 3, 255},
         127,
         (3 * 100 + 127) / 8.0},
        {"colour at half alpha", 4, {100, 0, 0, 128, 0, 0, 0, 0}, {110, 0, 0, 128, 0, 0, 0, 0}, 5, 5 / 8.0},
        {"grey hidden", 2, {9, 0, 50, 255, 0, 0, 0, 0}, {99, 0, 50, 255, 0, 0, 0, 0}, 0, 0.0},
        {"grey alpha", 2, {255, 255, 50, 255, 0, 0, 0, 0}, {255, 0, 50, 255, 0, 0, 0, 0}, 255, 2 * 255 / 8.0},
    };
    for (const Case& c : cases) {
        const int width = 8 / c.channels;
        const fileio::PixelBuffer a{c.a.data(), width, 1, 8, c.channels};
        const fileio::PixelBuffer b{c.b.data(), width, 1, 8, c.channels};
        const measure::Difference d = measure::MeasureDifference(a, b);
        EXPECT_EQ(d.largest, c.largest) << c.what;
        EXPECT_DOUBLE_EQ(d.mean, c.mean) << c.what;

        std::int32_t stride = 0;
        const std::vector<std::uint8_t> picture = measure::DifferencePicture({a, b}, stride);
        EXPECT_EQ(stride, c.channels == 4 ? 8 : 4) << c.what;
        int brightest = 0;
        for (std::uint8_t byte : picture) brightest = std::max(brightest, int(byte));
        EXPECT_EQ(brightest, c.largest) << c.what;
    }
}

}  // namespace
