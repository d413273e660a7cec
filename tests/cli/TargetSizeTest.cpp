// The target size of each size rule, and the bitmap limit it is checked against.
#include <gtest/gtest.h>

#include <algorithm>

#include "cli/TargetSize.h"

namespace {

using cli::SizeChoice;
using cli::SizeRule;

SizeChoice Rule(SizeRule rule, std::int32_t width, std::int32_t height) {
    SizeChoice size;
    size.sizeRule = rule;
    size.width = width;
    size.height = height;
    return size;
}

TEST(TargetSizeFor, OneSideGivenKeepsTheProportionsWithTheWindowsRounding) {
    const struct {
        SizeChoice size;
        std::int32_t sourceWidth, sourceHeight;
        std::int32_t width, height;
    } cases[] = {
        {Rule(SizeRule::Width, 800, 0), 1000, 750, 800, 600},
        {Rule(SizeRule::Height, 0, 600), 1000, 750, 800, 600},
        // 6 x 3/4 = 4.5 and 2 x 3/4 = 1.5: ties go to the even side.
        {Rule(SizeRule::Width, 3, 0), 4, 6, 3, 4},
        {Rule(SizeRule::Width, 3, 0), 4, 2, 3, 2},
        {Rule(SizeRule::Height, 0, 3), 10, 4, 8, 3},  // 10 x 3/4 = 7.5
        // The other side is at least 1.
        {Rule(SizeRule::Width, 1, 0), 1000, 3, 1, 1},
        {Rule(SizeRule::ExactSize, 5, 7), 1000, 3, 5, 7},
    };
    for (const auto& c : cases) {
        const cli::TargetSize target = cli::TargetSizeFor(c.size, c.sourceWidth, c.sourceHeight);
        EXPECT_EQ(target.width, c.width) << c.sourceWidth << "x" << c.sourceHeight;
        EXPECT_EQ(target.height, c.height) << c.sourceWidth << "x" << c.sourceHeight;
    }
    SizeChoice step;  // the default: step 10, twice the size
    EXPECT_EQ(cli::TargetSizeFor(step, 3, 5).width, 6);
    step.step = -10;
    EXPECT_EQ(cli::TargetSizeFor(step, 3, 5).height, 2);  // 2.5 goes to 2
}

// --fit: the side reduced most takes the box's length, the other follows
// with the window's rounding and never leaves the box; --no-enlarge keeps
// a source within the size at its own.
TEST(TargetSizeFor, FitKeepsWithinTheBoxAndNoEnlargeKeepsWhatFits) {
    const struct {
        SizeChoice size;
        bool noEnlarge;
        std::int32_t sourceWidth, sourceHeight;
        std::int32_t width, height;
        bool kept;
    } cases[] = {
        {Rule(SizeRule::Fit, 800, 800), false, 4000, 3000, 800, 600, false},
        {Rule(SizeRule::Fit, 800, 800), false, 1000, 2000, 400, 800, false},
        {Rule(SizeRule::Fit, 800, 800), false, 400, 300, 800, 600, false},
        {Rule(SizeRule::Fit, 800, 800), true, 400, 300, 400, 300, true},
        {Rule(SizeRule::Fit, 800, 800), true, 800, 800, 800, 800, true},
        {Rule(SizeRule::Fit, 800, 800), true, 801, 10, 800, 10, false},
        // Equal reductions: either side gives the box.
        {Rule(SizeRule::Fit, 100, 50), false, 200, 100, 100, 50, false},
        // A thin picture keeps at least a pixel across.
        {Rule(SizeRule::Fit, 100, 100), false, 10000, 1, 100, 1, false},
        {Rule(SizeRule::Fit, 100, 100), false, 1, 10000, 1, 100, false},
        // 3 x 2 into 2 x 2: 2 x 1.33 -> 1; 3 x 5 into 2 x 3: 1.8 -> 2, 3.
        {Rule(SizeRule::Fit, 2, 2), false, 3, 2, 2, 1, false},
        {Rule(SizeRule::Fit, 2, 3), false, 3, 5, 2, 3, false},
        // Exact sizes that grow one side and shrink the other are made.
        {Rule(SizeRule::ExactSize, 300, 50), true, 200, 100, 300, 50, false},
        {Rule(SizeRule::Width, 300, 0), true, 200, 100, 200, 100, true},
    };
    for (const auto& c : cases) {
        SizeChoice size = c.size;
        size.noEnlarge = c.noEnlarge;
        const cli::TargetSize target = cli::TargetSizeFor(size, c.sourceWidth, c.sourceHeight);
        EXPECT_EQ(target.width, c.width) << c.sourceWidth << "x" << c.sourceHeight << " into " << c.size.width << "x"
                                         << c.size.height;
        EXPECT_EQ(target.height, c.height)
            << c.sourceWidth << "x" << c.sourceHeight << " into " << c.size.width << "x" << c.size.height;
        EXPECT_EQ(cli::KeptAtItsSize(size, c.sourceWidth, c.sourceHeight), c.kept)
            << c.sourceWidth << "x" << c.sourceHeight;
        EXPECT_LE(target.width, std::max(c.size.width, c.sourceWidth));
    }
}

TEST(BitmapSizeProblem, TheLimitIsStrideTimesHeightWithin31Bits) {
    // 3 x 715827882 = 2147483646 bytes a row, padded to 2147483648: one over.
    EXPECT_EQ(cli::BitmapSizeProblem(715827882, 1), "too large (2147483648 bytes, the limit is 2147483647)");
    EXPECT_EQ(cli::BitmapSizeProblem(715827881, 1), "");  // 2147483644 bytes
    EXPECT_EQ(cli::BitmapSizeProblem(4, 178956970), "");  // 12 x 178956970 = 2147483640
    EXPECT_EQ(cli::BitmapSizeProblem(4, 178956971), "too large (2147483652 bytes, the limit is 2147483647)");
    // The largest sides TargetSide gives: the product is exact, not wrapped.
    EXPECT_EQ(cli::BitmapSizeProblem(2147483647, 2147483647),
              "too large (13835058048839712768 bytes, the limit is 2147483647)");
    EXPECT_EQ(cli::BitmapSizeProblem(0, 5), "it has no pixels");
    // A side a header may declare beyond 2^31 - 1: named, not a wrapped count.
    EXPECT_EQ(cli::BitmapSizeProblem(4294967295, 1),
              "too large (a side of 4294967295 pixels; the limit is 2147483647 bytes)");
    EXPECT_EQ(cli::BitmapSizeProblem(7, std::int64_t(2147483648)),
              "too large (a side of 2147483648 pixels; the limit is 2147483647 bytes)");
}

}  // namespace
