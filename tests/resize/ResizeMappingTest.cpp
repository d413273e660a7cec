// The bilinear mapping at the largest sides a CImage can have, and in every
// rounding mode.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>

#include "resize/ResizeMapping.h"
#include "support/ReferenceResize.h"
#include "support/RoundingModes.h"

namespace {

// The widest CImage: 3 x 715827881 bytes rounded up to a multiple of 4 is
// 2147483644, the last stride that fits 32 bits.
constexpr std::int32_t kWidestSide = 715827881;
constexpr std::int64_t kTwoTo53 = std::int64_t(1) << 53;

// Past 2^53 the product (source - 1) x i rounds on its way to double; the
// taps must still stay inside the source and equal the plain formula.
TEST(BilinearTapsAtExtremeSizes, StayInsideTheSourceAndFollowThePlainFormula) {
    const struct {
        std::int32_t source, target;
    } sizes[] = {
        {kWidestSide, kWidestSide},
        {kWidestSide, kWidestSide - 1},
        {kWidestSide - 1, kWidestSide},
        {kWidestSide, 536870911},
        {536870911, kWidestSide},
        {2, kWidestSide},
        {3, kWidestSide},
        {kWidestSide, 2},
        {1000003, kWidestSide},
    };
    std::mt19937_64 random(12);
    int roundedProducts = 0;
    for (const auto& size : sizes) {
        SCOPED_TRACE(::testing::Message() << size.source << " -> " << size.target);
        std::uniform_int_distribution<std::int64_t> anyIndex(0, size.target - 1);
        std::vector<std::int64_t> indices;
        for (std::int64_t i = 0; i < std::min<std::int64_t>(size.target, 500); ++i) indices.push_back(i);
        for (std::int64_t i = std::max<std::int64_t>(0, size.target - 3000); i < size.target; ++i) indices.push_back(i);
        for (int k = 0; k < 20000; ++k) indices.push_back(anyIndex(random));
        for (const std::int64_t i : indices) {
            const std::int64_t product = std::int64_t(size.source - 1) * i;
            if (product > kTwoTo53 && std::int64_t(double(product)) != product) ++roundedProducts;
            const BilinearTap tap = BilinearTapFor(i, size.source, size.target);
            ASSERT_GE(tap.first, 0) << "column " << i;
            ASSERT_LE(tap.first, size.source - 2) << "column " << i;
            ASSERT_GE(tap.weight, 0) << "column " << i;
            ASSERT_LE(tap.weight, 2048) << "column " << i;
            const double position = double(product) / double(size.target);
            ASSERT_EQ(tap.first, std::int32_t(std::floor(position))) << "column " << i;
            ASSERT_EQ(tap.weight, reference::BilinearWeight(i, size.source, size.target)) << "column " << i;
        }
    }
    // The sizes above do reach the products that a double cannot hold.
    EXPECT_GT(roundedProducts, 10000);
}

TEST(BilinearTapsAtExtremeSizes, TheLastColumnOfTheWidestRowStaysOnTheLastBlock) {
    // (W - 1)(W - 1) / W = W - 2 + 1 / W, a fraction finer than the doubles
    // near W can tell: the block of the last two columns, with weight 0.
    const BilinearTap tap = BilinearTapFor(kWidestSide - 1, kWidestSide, kWidestSide);
    EXPECT_EQ(tap.first, kWidestSide - 2);
    EXPECT_EQ(tap.weight, 0);
}

class BilinearTapsInAnyMode : public UnderEveryRoundingMode {};

// 1024 -> 4096 puts column 3 at 2997 / 4096 = 0.731..., a weight of exactly
// 1534.5, whose tie goes to 1534 whatever the rounding mode.
TEST_P(BilinearTapsInAnyMode, TiesGoToTheEvenWeight) {
    const BilinearColumns table = BilinearColumnTable(1024, 4096);
    EXPECT_EQ(table.weight[3], 1534);
    EXPECT_EQ(table.weight[1], 512);  // 511.5
    EXPECT_EQ(BilinearTapFor(3, 1024, 4096).weight, 1534);
    for (std::int32_t x = 0; x < 4096; ++x) {
        // The positions are exact here (a division by 4096), so every weight
        // is the same as in the default mode: the odd products give ties.
        const std::int32_t twice = (1023 * x) % 4096;
        const std::int32_t expected = twice / 2 + (twice % 2 == 1 && (twice / 2) % 2 == 1 ? 1 : 0);
        ASSERT_EQ(table.weight[std::size_t(x)], expected) << "column " << x;
        ASSERT_EQ(table.offset[std::size_t(x)], 3 * (1023 * x / 4096)) << "column " << x;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, BilinearTapsInAnyMode, ::testing::ValuesIn(kRoundingModes), RoundingModeName);

}  // namespace
