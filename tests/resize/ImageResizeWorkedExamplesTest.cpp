// Small worked examples of the two computed methods, each checked through
// ResizeImage and through the plain reference, so that both agree with the
// hand-computed values.
#include <gtest/gtest.h>

#include <cstring>

#include "resize/ImageResize.h"
#include "resize/ResizeMapping.h"
#include "support/GreyImages.h"
#include "support/ReferenceResize.h"

namespace {

// One row of the table that feeds both parameterised tests. The pictures are lists of grey rows,
// so expected must hold height rows of width values.
struct Example {
    const char* name;
    std::int32_t method;
    GreyRows source;
    std::int32_t width, height;
    GreyRows expected;
};

// Pixel (x, y) has the value 40 * y + 10 * x, so a value in an expected picture tells which source
// pixel it came from, or between which two it was blended.
const GreyRows kFourByFour = {{0, 10, 20, 30}, {40, 50, 60, 70}, {80, 90, 100, 110}, {120, 130, 140, 150}};

// Nearest takes source index floor(i * source / target), so 2 -> 3 reads columns 0, 0, 1. Bilinear
// samples at i * (source - 1) / target, which stays short of the last source pixel even at equal
// sizes: for 4 -> 4, column 1 sits at 0.75 and gives 7.5, stored as 7. Blends are truncated, not
// rounded: in 2 -> 3 the top right value is 90 * 1365 / 2048 = 59.98, stored as 59.
const Example kExamples[] = {
    {"nearest_2x2_to_3x3", kResizeNearest, {{0, 90}, {180, 255}}, 3, 3, {{0, 0, 90}, {0, 0, 90}, {180, 180, 255}}},
    {"nearest_equal", kResizeNearest, kFourByFour, 4, 4, kFourByFour},
    {"nearest_4x4_to_2x2", kResizeNearest, kFourByFour, 2, 2, {{0, 20}, {80, 100}}},
    {"nearest_4x4_to_3x3", kResizeNearest, kFourByFour, 3, 3, {{0, 10, 20}, {40, 50, 60}, {80, 90, 100}}},
    {"nearest_to_one_column", kResizeNearest, kFourByFour, 1, 4, {{0}, {40}, {80}, {120}}},
    {"nearest_to_one_row", kResizeNearest, kFourByFour, 4, 1, {{0, 10, 20, 30}}},
    {"bilinear_2x2_to_3x3",
     kResizeBilinear,
     {{0, 90}, {180, 255}},
     3,
     3,
     {{0, 30, 59}, {60, 88, 116}, {119, 146, 173}}},
    {"bilinear_halving", kResizeBilinear, kFourByFour, 2, 2, {{0, 15}, {60, 75}}},
    {"bilinear_truncates", kResizeBilinear, {{1, 2, 3, 4}, {1, 2, 3, 4}}, 2, 1, {{1, 2}}},
    {"bilinear_equal_sizes_blend",
     kResizeBilinear,
     kFourByFour,
     4,
     4,
     {{0, 7, 15, 22}, {30, 37, 45, 52}, {60, 67, 75, 82}, {90, 97, 105, 112}}},
    {"bilinear_one_pixel_source", kResizeBilinear, {{77}}, 3, 2, {{77, 77, 77}, {77, 77, 77}}},
};

class WorkedExample : public ::testing::TestWithParam<Example> {};

TEST_P(WorkedExample, ResizeImageGivesTheHandComputedPixels) {
    const Example& example = GetParam();
    auto source = GreyImage(example.source);
    ASSERT_NE(source, nullptr);
    auto result = ResizeImage(*source, example.width, example.height, example.method);
    // The size is asserted first, since comparing pixels of a picture of another size would say
    // little.
    ASSERT_EQ(result->Width(), example.width);
    ASSERT_EQ(result->Height(), example.height);
    EXPECT_EQ(GreyValues(*result), example.expected);
}

// Runs the same table through the reference, so a failure in only one of the two tests shows which
// implementation departs from the hand-computed values.
TEST_P(WorkedExample, ReferenceGivesTheHandComputedPixels) {
    const Example& example = GetParam();
    auto source = GreyImage(example.source);
    CImage target;
    // The reference writes into memory it is given, so the target has to be allocated before its
    // pointer and stride are taken.
    ASSERT_TRUE(target.CreateNewImage(example.width, example.height));
    const reference::Buffer from{source->Pointer(), source->Width(), source->Height(), source->Stride()};
    const reference::MutableBuffer to{target.Pointer(), target.Width(), target.Height(), target.Stride()};
    // The table uses just these two methods. An example with a third one would land in the
    // bilinear branch and needs a branch of its own here.
    if (example.method == kResizeNearest) {
        reference::Nearest(from, to);
    } else {
        reference::Bilinear(from, to);
    }
    EXPECT_EQ(GreyValues(target), example.expected);
}

// The name becomes part of the test's name, so it must be unique within the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Examples, WorkedExample, ::testing::ValuesIn(kExamples),
                         [](const auto& info) { return std::string(info.param.name); });

// The offset is in bytes, three per source pixel, and the weight is in 2048ths. For 4 -> 4, column
// 3 lies at 9 / 4 = 2.25, which gives offset 6 and weight 512.
struct ColumnCase {
    std::int32_t sourceWidth, targetWidth, column;
    std::int32_t offset, weight;
};

// Bilinear column offsets and weights, including the ties that go to the even
// integer (511.5 -> 512, 1534.5 -> 1534) and a weight reaching 2048.
const ColumnCase kBilinearColumns[] = {
    {2, 3, 0, 0, 0},          {2, 3, 1, 0, 683},        {2, 3, 2, 0, 1365},      {4, 4, 0, 0, 0},
    {4, 4, 1, 0, 1536},       {4, 4, 2, 3, 1024},       {4, 4, 3, 6, 512},       {4, 2, 1, 3, 1024},
    {1024, 4096, 1, 0, 512},  {1024, 4096, 3, 0, 1534}, {1024, 4096, 5, 3, 510}, {1024, 4096, 7, 3, 1532},
    {4096, 4096, 1, 0, 2048}, {1, 8, 7, 0, 0},
};

TEST(BilinearColumns, OffsetsAndWeightsMatchTheWorkedValues) {
    for (const ColumnCase& c : kBilinearColumns) {
        SCOPED_TRACE(::testing::Message() << c.sourceWidth << "->" << c.targetWidth << " column " << c.column);
        const BilinearColumns table = BilinearColumnTable(c.sourceWidth, c.targetWidth);
        EXPECT_EQ(table.offset[std::size_t(c.column)], c.offset);
        EXPECT_EQ(table.weight[std::size_t(c.column)], c.weight);
        // The reference computes its weight separately, so table and reference are both held to
        // the written value.
        EXPECT_EQ(reference::BilinearWeight(c.column, c.sourceWidth, c.targetWidth), c.weight);
    }
}

TEST(NearestColumns, OffsetsAreThreeTimesTheSourceColumn) {
    EXPECT_EQ(NearestColumnOffsets(2, 3), (std::vector<std::int32_t>{0, 0, 3}));
    // The source columns are floor(4 * i / 3) = 0, 1, 2, each times the three bytes of a pixel.
    EXPECT_EQ(NearestColumnOffsets(4, 3), (std::vector<std::int32_t>{0, 3, 6}));
    EXPECT_EQ(NearestColumnOffsets(4, 2), (std::vector<std::int32_t>{0, 6}));
    EXPECT_EQ(NearestColumnOffsets(3, 3), (std::vector<std::int32_t>{0, 3, 6}));
}

TEST(RoundHalfEven, TiesGoToTheEvenInteger) {
    EXPECT_EQ(reference::RoundHalfEven(2.5), 2);
    EXPECT_EQ(reference::RoundHalfEven(3.5), 4);
    EXPECT_EQ(reference::RoundHalfEven(511.5), 512);
    EXPECT_EQ(reference::RoundHalfEven(1534.5), 1534);
    // Values just beside a tie go to the nearer integer. Only an exact half looks at evenness.
    EXPECT_EQ(reference::RoundHalfEven(1534.4999), 1534);
    EXPECT_EQ(reference::RoundHalfEven(1534.5001), 1535);
}

}  // namespace

namespace {

// Products of a coordinate and a side beyond 32 bits still give the exact quotient.
TEST(LargeSideMappings, AreTheExactQuotients) {
    // (799999 * 100000) div 800000 = 99999; as a 32-bit product it would wrap.
    EXPECT_EQ(NearestColumnOffsets(100000, 800000).back(), 3 * 99999);
    EXPECT_EQ(NearestSourceIndex(799999, 100000, 800000), 99999);
    // 159999 * 20000 = 3199980000 is past the signed 32-bit range but still within the unsigned
    // one. The quotient 19999.875 is cut to 19999.
    EXPECT_EQ(NearestSourceIndex(160000 - 1, 20000, 160000), 19999);
    // 99999 * 799999 / 800000 = 99998.875: block at 99998, weight 0.875 * 2048.
    const BilinearTap tap = BilinearTapFor(799999, 100000, 800000);
    EXPECT_EQ(tap.first, 99998);
    EXPECT_EQ(tap.weight, 1792);
    EXPECT_EQ(reference::BilinearWeight(799999, 100000, 800000), 1792);
}

}  // namespace
