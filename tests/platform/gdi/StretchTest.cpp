// The halftone and nearest stretches against plain references: within one
// level of a double-precision area mean, byte-identical to the plain
// fixed-point formula on every compiled instruction set and thread count,
// and exact where exactness is promised.
#include <gtest/gtest.h>

#include <hwy/targets.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>
#include <numeric>
#include <random>
#include <string>

#include "platform/gdi/Stretch.h"
#include "platform/gdi/StretchAxis.h"
#include "platform/gdi/StretchKernels.h"
#include "platform/parallel/Parallel.h"
#include "support/StretchReference.h"

using platform::StretchPixels;
using platform::StretchRect;
using stretch_test::Picture;

namespace {

// One stretch to try: the sizes of both bitmaps and the two rectangles handed to StretchPixels. A
// negative width or height mirrors that axis, and either rectangle may reach outside its bitmap.
// The table of schedule cases fills this struct by position, so the field order matters.
struct Case {
    int sourceWidth, sourceHeight, targetWidth, targetHeight;
    StretchRect dest, src;
};

// Spells out each number of a case, so that a failing random one can be rebuilt by hand. Mirrored
// extents keep their sign: the mirrored enlarge of the table prints its destination as "(150,0
// -150x90)".
std::string Describe(const Case& c) {
    auto rect = [](StretchRect r) {
        return "(" + std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
               std::to_string(r.height) + ")";
    };
    return "source " + std::to_string(c.sourceWidth) + "x" + std::to_string(c.sourceHeight) + " target " +
           std::to_string(c.targetWidth) + "x" + std::to_string(c.targetHeight) + " dest " + rect(c.dest) + " src " +
           rect(c.src);
}

// Random geometry: ratios from 1/150 to 40 per axis, random mirroring, source
// rectangles partly outside the source and destinations partly outside the target.
Case RandomCase(std::mt19937& random, int maxSide) {
    // Both ends are included, and lo must not exceed hi. Each call advances the shared generator,
    // so adding, removing or reordering a pick changes each case that follows for the same seed.
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    static const double kRatios[] = {1.0 / 150, 1.0 / 13, 0.125, 0.2, 1.0 / 3, 0.5, 0.7, 1, 1.3, 2, 3, 4.5, 8, 11, 40};
    Case c{};
    c.sourceWidth = pick(1, maxSide);
    c.sourceHeight = pick(1, maxSide);
    // Fills in one axis through its reference parameters. It runs for x and then for y with the
    // same generator, so the two axes get independent ratios, offsets and mirroring.
    auto axis = [&](int sourceSide, int& targetSide, int& destPos, int& destExtent, int& srcPos, int& srcExtent) {
        // Three times in four the source rectangle is exactly the source side. Otherwise, for a
        // side of 40, it starts at -21 to 20 and is 1 to 42 long, so it can cross either edge or
        // miss the source entirely, as -21 with length 5 does.
        const bool inside = pick(0, 3) != 0;
        srcPos = inside ? 0 : pick(-sourceSide / 2 - 1, sourceSide / 2);
        srcExtent = inside ? sourceSide : pick(1, sourceSide + 2);
        const double ratio = kRatios[pick(0, int(std::size(kRatios)) - 1)];
        // The lower bound matters for strong shrinks: 40 pixels at 1/150 round to 0 and are raised
        // to 1. The upper bound means the real ratio can be lower than the one picked: 40 pixels
        // at ratio 40 would be 1600 and become 900, a ratio of 22.5.
        destExtent = std::clamp(int(std::lround(srcExtent * ratio)), 1, 900);  // keeps the references quick
        // The target may be as little as half the destination, which clips it, or up to three
        // pixels larger, which leaves a strip undrawn. A destination of 1 can pick 0 here, hence
        // the minimum of 1.
        targetSide = std::max(1, pick(destExtent / 2, destExtent + 3));
        // The range keeps at least one destination pixel on the target: an extent of 5 starts no
        // further left than -2 and so still covers pixel 0, and the largest start is the target's
        // last pixel.
        destPos = pick(0, 4) == 0 ? pick(-destExtent / 2, targetSide - 1) : 0;
        // The start moves to the far edge and the extent changes sign, so the same pixels are
        // covered in the opposite direction: 0 with 40 becomes 40 with -40. When the destination
        // is mirrored as well, the two cancel out.
        if (pick(0, 4) == 0) {  // mirror by the source extent
            srcPos += srcExtent;
            srcExtent = -srcExtent;
        }
        if (pick(0, 4) == 0) {  // mirror by the destination extent
            destPos += destExtent;
            destExtent = -destExtent;
        }
    };
    axis(c.sourceWidth, c.targetWidth, c.dest.x, c.dest.width, c.src.x, c.src.width);
    axis(c.sourceHeight, c.targetHeight, c.dest.y, c.dest.height, c.src.y, c.src.height);
    return c;
}

// The outcome of Draw: the random source, the target drawn by StretchPixels and the same target
// drawn by the reference.
struct Drawn {
    Picture source, fast, reference;
};

// Runs the fast stretch and `reference` on the same random source and the
// same random target contents.
template <typename Reference>
Drawn Draw(const Case& c, std::mt19937& random, Reference reference) {
    // Members in a braced list are initialised from left to right, so the generator serves the
    // source first and the target second. The 1 x 1 picture only fills the slot until the next
    // statement.
    Drawn d{stretch_test::RandomPicture(c.sourceWidth, c.sourceHeight, random),
            stretch_test::RandomPicture(c.targetWidth, c.targetHeight, random), Picture(1, 1)};
    // The copy is taken before either side draws. Pixels that should stay untouched therefore hold
    // the same random bytes in both, and a stray write or a skipped pixel shows up in the
    // comparison.
    d.reference = d.fast;
    reference(d.reference, c.dest, d.source, c.src);
    StretchPixels(d.fast.surface(), c.dest, d.source.surface(), c.src, true);
    return d;
}

// Compares the whole byte buffers, row padding included, so both pictures must have the same size.
// The bytes are promoted to int before subtracting, so 3 - 5 gives -2 and counts as 2.
int MaxDifference(const Picture& a, const Picture& b) {
    int worst = 0;
    for (std::size_t i = 0; i < a.bytes.size(); ++i) worst = std::max(worst, std::abs(a.bytes[i] - b.bytes[i]));
    return worst;
}

// Checks the weights along x against shares worked out directly from FootprintOverlap, for each
// target pixel of 2000 random cases.
TEST(AxisWeights, SumToOneAndStayInsideTheSource) {
    std::mt19937 random(7);
    for (int n = 0; n < 2000; ++n) {
        const Case c = RandomCase(random, 60);
        const auto g =
            platform::MakeAxisGeometry(c.dest.x, c.dest.width, c.src.x, c.src.width, c.targetWidth, c.sourceWidth);
        const platform::AxisWeights w = platform::MakeAxisWeights(g);
        SCOPED_TRACE(Describe(c));
        for (int t = 0; t < c.targetWidth; ++t) {
            const platform::SourceRun run = platform::CoveredSource(g, t);
            const bool insideDest = t >= g.destStart && t < g.destStart + g.destSize;
            const bool drawn = t >= w.begin && t < w.end;
            // Holds in both directions: a pixel inside the destination whose footprint misses the
            // source has first > last and must not be in the drawn range, and no pixel with a
            // covered source may be left out.
            ASSERT_EQ(drawn, insideDest && run.first <= run.last) << "t=" << t;
            if (!drawn) continue;
            const std::int32_t* weights = w.WeightsOf(t);
            // The sum has to be exact, not merely close: a missing unit could darken a uniform
            // area by a level.
            ASSERT_EQ(std::accumulate(weights, weights + w.taps, 0), platform::kWeightOne);
            // Only the overlap with covered source pixels counts towards the total, so a footprint
            // hanging over the source's edge spreads the full weight over the part that is inside.
            std::int64_t total = 0;
            for (std::int64_t k = run.first; k <= run.last; ++k) total += platform::FootprintOverlap(g, t, k);
            for (int i = 0; i < w.taps; ++i) {
                const std::int64_t k = w.FirstOf(t) + i;
                // Each pixel has the same number of taps, needed or not, so the surplus ones must
                // lie inside the source too.
                ASSERT_GE(k, 0);
                ASSERT_LT(k, c.sourceWidth);
                const double share = double(platform::FootprintOverlap(g, t, k)) * platform::kWeightOne / total;
                const bool covered = k >= run.first && k <= run.last;
                // A weight is the difference of two rounded running shares, each off by at most
                // half a unit, hence the limit of one. For a tap outside the covered run the
                // expected share is 0, and as weights are integers, a distance below 1 forces
                // exactly 0.
                ASSERT_LT(std::abs(weights[i] - (covered ? share : 0.0)), 1.0) << "t=" << t << " k=" << k;
            }
        }
    }
}

// Each weight is the rounded running share minus the previous rounded one. For {1, 1, 1} the
// shares round to 5461, 10923 and 16384, which gives 5461, 5462 and 5461; for {1, 5, 1} they round
// to 2341, 14043 and 16384, which gives 2341, 11702 and 2341.
TEST(NormaliseWeights, RoundsTheRunningShare) {
    struct Row {
        std::vector<std::int64_t> overlaps;
        std::vector<std::int32_t> expected;
    };
    const Row rows[] = {
        {{1, 1}, {8192, 8192}},           {{1, 1, 1}, {5461, 5462, 5461}},  // running shares 5461.3, 10922.7, 16384
        {{1, 2}, {5461, 10923}},          {{3}, {16384}},
        {{1, 5, 1}, {2341, 11702, 2341}},  // running shares 2340.6, 14043.4, 16384
        {{2, 1, 1}, {8192, 4096, 4096}},
    };
    for (const Row& row : rows) {
        // The caller provides the room: one weight per overlap.
        std::vector<std::int32_t> weights(row.overlaps.size());
        platform::NormaliseWeights(row.overlaps, weights.data());
        EXPECT_EQ(weights, row.expected);
    }
}

TEST(NormaliseWeights, PartialSumsStayWithinHalfAUnitOverWideFootprints) {
    std::mt19937 random(31);
    for (const std::size_t taps : {std::size_t(10000), std::size_t(1500), std::size_t(37)}) {
        // With 10000 equal overlaps each share is 1.6384 units. Rounded one by one, all would
        // become 2 and add up to 20000 instead of 16384; rounding the running share mixes ones and
        // twos.
        std::vector<std::int64_t> overlaps(taps, 1000);
        if (taps != 10000) {
            for (auto& o : overlaps) o = 1 + std::int64_t(random() % 5000);
        }
        std::vector<std::int32_t> weights(taps);
        platform::NormaliseWeights(overlaps, weights.data());
        const double total = std::accumulate(overlaps.begin(), overlaps.end(), 0.0);
        double exact = 0;
        std::int64_t given = 0;
        for (std::size_t i = 0; i < taps; ++i) {
            exact += overlaps[i] * platform::kWeightOne / total;
            given += weights[i];
            // Compares the sums up to and including tap i, so an error cannot build up along the
            // footprint and be hidden by a correct total. The extra 1e-6 absorbs the
            // floating-point error of adding up `exact`.
            ASSERT_LE(std::abs(double(given) - exact), 0.5 + 1e-6) << "taps " << taps << " at " << i;
        }
        EXPECT_EQ(given, platform::kWeightOne);
    }
}

TEST(Halftone, ExtremeShrinkOfAStepStaysWithinOneLevel) {
    // White left part, black right part, shrunk to one pixel or a few: equal
    // shares over thousands of pixels must not all round the same way.
    for (const int width : {10000, 3001, 1000}) {
        Picture source(width, 2, 0);
        // For width 10000 this is 6666 white columns, so a single target pixel should come out
        // near 0.6666 * 255 = 169.98.
        const int white = width * 2 / 3;
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < white; ++x) std::fill(source.at(x, y), source.at(x, y) + 3, 255);
        }
        for (const int targetWidth : {1, 3, 7}) {
            Picture fast(targetWidth, 1, 0), reference(targetWidth, 1, 0);
            StretchPixels(fast.surface(), {0, 0, targetWidth, 1}, source.surface(), {0, 0, width, 2}, true);
            stretch_test::FloatHalftone(reference, {0, 0, targetWidth, 1}, source, {0, 0, width, 2});
            EXPECT_LE(MaxDifference(fast, reference), 1) << width << " to " << targetWidth;
        }
    }
}

TEST(Halftone, WithinOneLevelOfTheExactAreaMean) {
    std::mt19937 random(11);
    for (int n = 0; n < 1500; ++n) {
        // The first 1200 cases have sides up to 40, where edges and clipping weigh most; the last
        // 300 go up to 200.
        const Case c = RandomCase(random, n < 1200 ? 40 : 200);
        const Drawn d = Draw(c, random, stretch_test::FloatHalftone);
        ASSERT_LE(MaxDifference(d.fast, d.reference), 1) << Describe(c);
    }
}

TEST(Halftone, IdenticalToThePlainFixedPointFormulaOnEveryTarget) {
    const auto targets = hwy::SupportedAndGeneratedTargets();
    ASSERT_FALSE(targets.empty());
    for (const std::int64_t target : targets) {
        // Restricts Highway's dispatch to this one instruction set. The check below confirms that
        // the stretch follows it; otherwise the loop could test the same code several times and
        // still pass.
        hwy::SetSupportedTargetsForTest(target);
        ASSERT_EQ(platform::ChosenStretchTarget(), target) << hwy::TargetName(target);
        std::printf("checking target %s\n", hwy::TargetName(target));
        // Seeded anew for each target, so that all of them draw the same 600 cases.
        std::mt19937 random(23);
        for (int n = 0; n < 600; ++n) {
            const Case c = RandomCase(random, n < 400 ? 50 : 260);
            const Drawn d = Draw(c, random, stretch_test::FixedPointHalftone);
            ASSERT_EQ(d.fast.bytes, d.reference.bytes) << hwy::TargetName(target) << " " << Describe(c);
        }
    }
    // Zero lifts the restriction, so later tests use the normal choice again.
    hwy::SetSupportedTargetsForTest(0);
}

// Geometries that take each special schedule: power-of-two box reductions
// (whole-pixel footprints), two-tap column passes without gathers, repeated
// target rows, and the general gathers.
const Case kScheduleCases[] = {
    {74, 50, 37, 25, {0, 0, 37, 25}, {0, 0, 74, 50}},       // box 2 x 2, odd target width
    {203, 40, 203, 20, {0, 0, 203, 20}, {0, 0, 203, 40}},   // box 1 x 2
    {406, 21, 203, 21, {0, 0, 203, 21}, {0, 0, 406, 21}},   // box 2 x 1
    {160, 96, 40, 24, {0, 0, 40, 24}, {0, 0, 160, 96}},     // box 4 x 4
    {256, 64, 16, 8, {0, 0, 16, 8}, {0, 0, 256, 64}},       // box 16 x 8
    {300, 100, 30, 30, {-3, 2, 37, 12}, {6, 4, 74, 48}},    // box 2 x 4, offset and clipped
    {61, 37, 122, 74, {0, 0, 122, 74}, {0, 0, 61, 37}},     // enlarge 2: pairs, repeated rows
    {61, 37, 488, 37, {0, 0, 488, 37}, {0, 0, 61, 37}},     // enlarge 8 horizontally
    {61, 37, 92, 55, {0, 0, 92, 55}, {0, 0, 61, 37}},       // enlarge 1.5
    {61, 37, 150, 90, {150, 0, -150, 90}, {0, 0, 61, 37}},  // mirrored enlarge
    {61, 37, 80, 90, {-20, -7, 150, 100}, {3, 2, 50, 30}},  // clipped enlarge
    {61, 37, 183, 20, {0, 0, 183, 20}, {0, 0, 61, 37}},     // enlarge 3 across, shrink down
    {99, 71, 70, 50, {0, 0, 70, 50}, {0, 0, 99, 71}},       // shrink 0.7
    {99, 71, 13, 9, {0, 9, 13, -9}, {0, 0, 99, 71}},        // shrink 1/7.6, mirrored
};

TEST(Halftone, EverySpecialScheduleMatchesTheFormulaOnEveryTarget) {
    for (const std::int64_t target : hwy::SupportedAndGeneratedTargets()) {
        hwy::SetSupportedTargetsForTest(target);
        std::mt19937 random(29);
        for (const Case& c : kScheduleCases) {
            // The two draws of a case use different random pictures, because each Draw advances
            // the generator. The first must match the fixed-point formula byte for byte, the
            // second may be one level away from the floating-point mean.
            const Drawn exact = Draw(c, random, stretch_test::FixedPointHalftone);
            EXPECT_EQ(exact.fast.bytes, exact.reference.bytes) << hwy::TargetName(target) << " " << Describe(c);
            const Drawn close = Draw(c, random, stretch_test::FloatHalftone);
            EXPECT_LE(MaxDifference(close.fast, close.reference), 1) << hwy::TargetName(target) << " " << Describe(c);
        }
    }
    hwy::SetSupportedTargetsForTest(0);
}

TEST(Halftone, SameBytesForEveryThreadCount) {
    const Case cases[] = {
        {900, 700, 1900, 1500, {0, 0, 1900, 1500}, {0, 0, 900, 700}},   // columns first
        {900, 700, 250, 180, {0, 0, 250, 180}, {0, 0, 900, 700}},       // rows first
        {900, 700, 1200, 300, {0, 300, 1200, -300}, {0, 0, 900, 700}},  // mirrored
    };
    std::mt19937 random(5);
    // The limit is global to the process, so it is put back at the end for the tests that follow.
    const int saved = platform::ThreadLimit();
    for (const Case& c : cases) {
        Picture source = stretch_test::RandomPicture(c.sourceWidth, c.sourceHeight, random);
        std::vector<std::vector<std::uint8_t>> results;
        // The single-threaded result comes first and is the one the others are compared with.
        for (const int threads : {1, 2, 7, 15}) {
            platform::SetThreadLimit(threads);
            Picture target(c.targetWidth, c.targetHeight, 0);
            StretchPixels(target.surface(), c.dest, source.surface(), c.src, true);
            results.push_back(target.bytes);
        }
        for (std::size_t i = 1; i < results.size(); ++i) EXPECT_EQ(results[i], results[0]) << Describe(c);
    }
    platform::SetThreadLimit(saved);
}

// The expected mean is (a + b + c + d + 2) / 4 in integers: 10, 20, 30, 41 give 103 / 4 = 25, and
// 255, 0, 0, 0 give 257 / 4 = 64. The row 0, 0, 0, 1 also shows that rounding happens once:
// rounding after each axis would turn 0.5 into 1 and then 0.5 into 1 again, instead of 0.
TEST(Halftone, TwoByTwoToOneIsTheRoundedMean) {
    struct Row {
        std::uint8_t a, b, c, d, mean;
    };
    const Row rows[] = {{0, 0, 0, 0, 0}, {255, 255, 255, 255, 255}, {1, 2, 3, 4, 3},  // 2.5 rounds up
                        {0, 0, 0, 1, 0}, {0, 0, 1, 1, 1},           {10, 20, 30, 41, 25}, {255, 0, 0, 0, 64}};
    for (const Row& row : rows) {
        Picture source(2, 2);
        const std::uint8_t values[] = {row.a, row.b, row.c, row.d};
        for (int i = 0; i < 4; ++i) {
            for (int ch = 0; ch < 3; ++ch) source.at(i % 2, i / 2)[ch] = values[i];
        }
        // 99 is none of the expected means, so a pixel left undrawn fails the check.
        Picture target(1, 1, 99);
        StretchPixels(target.surface(), {0, 0, 1, 1}, source.surface(), {0, 0, 2, 2}, true);
        for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(target.at(0, 0)[ch], row.mean) << int(row.a) << "," << int(row.d);
    }
}

// Equality is exact here, without the usual one level of tolerance: weights that add up to exactly
// one reproduce a constant value whatever the footprint.
TEST(Halftone, UniformPictureStaysUniformAtAnySize) {
    std::mt19937 random(3);
    for (int n = 0; n < 300; ++n) {
        Case c = RandomCase(random, 120);
        Picture source(c.sourceWidth, c.sourceHeight);
        const std::uint8_t colour[3] = {std::uint8_t(random()), std::uint8_t(random()), std::uint8_t(random())};
        for (int y = 0; y < source.height; ++y) {
            for (int x = 0; x < source.width; ++x) std::copy(colour, colour + 3, source.at(x, y));
        }
        // Flipping all bits can never give the same byte back: 200 becomes 55. This guarantees a
        // difference in the first channel, which is enough to tell drawn pixels from undrawn ones.
        const std::uint8_t background = std::uint8_t(colour[0] ^ 0xFF);  // differs from the colour
        Picture fast(c.targetWidth, c.targetHeight, background), drawn(c.targetWidth, c.targetHeight, background);
        StretchPixels(fast.surface(), c.dest, source.surface(), c.src, true);
        // Which pixels are drawn comes from the float reference; each must hold the colour.
        stretch_test::FloatHalftone(drawn, c.dest, source, c.src);
        for (int y = 0; y < fast.height; ++y) {
            for (int x = 0; x < fast.width; ++x) {
                for (int ch = 0; ch < 3; ++ch) {
                    ASSERT_EQ(fast.at(x, y)[ch], drawn.at(x, y)[ch]) << Describe(c) << " at " << x << "," << y;
                }
            }
        }
    }
}

TEST(Stretch, OneToOneIsAnExactCopy) {
    std::mt19937 random(9);
    // In order: the whole source, a part moved between two offsets, a destination starting left of
    // and above the target, and a source rectangle starting outside the source. The target is 33 x
    // 19, so the 37 x 21 rectangles are clipped on the right and bottom as well.
    const StretchRect rects[][2] = {{{0, 0, 37, 21}, {0, 0, 37, 21}},
                                    {{5, 3, 20, 10}, {7, 4, 20, 10}},
                                    {{-4, -2, 37, 21}, {0, 0, 37, 21}},
                                    {{0, 0, 37, 21}, {-6, -3, 37, 21}}};
    for (const bool halftone : {true, false}) {
        for (const auto& r : rects) {
            const Picture source = stretch_test::RandomPicture(37, 21, random);
            Picture target = stretch_test::RandomPicture(33, 19, random);
            Picture expected = target;
            for (int y = 0; y < target.height; ++y) {
                for (int x = 0; x < target.width; ++x) {
                    // A plain shift: in the second case target pixel (5, 3) takes source pixel (7,
                    // 4). In the last one target columns 0 to 5 map to negative source columns and
                    // keep their old contents.
                    const int sx = x - r[0].x + r[1].x, sy = y - r[0].y + r[1].y;
                    const bool inDest =
                        x >= r[0].x && x < r[0].x + r[0].width && y >= r[0].y && y < r[0].y + r[0].height;
                    if (!inDest || sx < 0 || sy < 0 || sx >= 37 || sy >= 21) continue;
                    std::copy(source.at(sx, sy), source.at(sx, sy) + 3, expected.at(x, y));
                }
            }
            Picture fromConst = source;
            StretchPixels(target.surface(), r[0], fromConst.surface(), r[1], halftone);
            EXPECT_EQ(target.bytes, expected.bytes) << halftone;
        }
    }
}

// Only 3 * width bytes of a row are pixels; the rest up to the stride is padding. Code that stores
// several pixels at once could spill into it at the end of a row, which a comparison of pixels
// alone would miss.
TEST(Stretch, NeverWritesARowsPaddingBytes) {
    constexpr std::uint8_t kMarker = 0xA5;
    std::mt19937 random(13);
    for (const int width : {1, 2, 3, 5, 6, 7, 13, 41, 203}) {  // 1 to 3 padding bytes
        for (const bool halftone : {true, false}) {
            for (int n = 0; n < 20; ++n) {
                const int height = 1 + int(random() % 40);
                Picture target(width, height, 0);
                for (int y = 0; y < height; ++y) {
                    for (int i = 3 * width; i < target.stride; ++i)
                        target.bytes[std::size_t(y) * target.stride + i] = kMarker;
                }
                Picture source = stretch_test::RandomPicture(1 + int(random() % 300), 1 + int(random() % 50), random);
                // Varies how the destination meets the target's edges: every third one starts at
                // -2, the width exceeds the target's by 0, 2, 4 or 6 and the height by 0 to 2.
                // With n = 3 it runs from -2 to four pixels past the right edge.
                const StretchRect dest{n % 3 == 0 ? -2 : 0, 0, width + 2 * (n % 4), height + n % 3};
                StretchPixels(target.surface(), dest, source.surface(), {0, 0, source.width, source.height}, halftone);
                for (int y = 0; y < height; ++y) {
                    for (int i = 3 * width; i < target.stride; ++i) {
                        ASSERT_EQ(target.bytes[std::size_t(y) * target.stride + i], kMarker)
                            << "width " << width << " row " << y << " source " << source.width;
                    }
                }
            }
        }
    }
}

// The nearest rule: the source pixel under each target pixel's centre.
void NearestReference(Picture& target, StretchRect dest, const Picture& source, StretchRect src) {
    // Returns the source coordinate for target coordinate t, or -1 outside the destination, which
    // the callers skip like any other negative coordinate. Enlarging 2 pixels to 4 gives 0.25,
    // 0.75, 1.25, 1.75 and so pixels 0, 0, 1, 1; shrinking 4 to 2 gives 1 and 3.
    auto axis = [](int pos, int extent, int srcPos, int srcExtent, int t) {
        const stretch_test::FloatSpan span = stretch_test::Unmirrored(pos, extent, srcPos, srcExtent);
        if (t < span.destStart || t >= span.destStart + span.destSize) return -1.0;
        // floor, not a cast: -0.5 must become -1 and be skipped, while a cast would give 0 and
        // draw a pixel that lies outside the source.
        return std::floor(span.sourceStart + (span.FromEdge(t) + 0.5) * span.sourceSize / span.destSize);
    };
    for (int y = 0; y < target.height; ++y) {
        const double sy = axis(dest.y, dest.height, src.y, src.height, y);
        // The range is checked while the coordinate is still a double. Extreme rectangles give
        // values that don't fit an int, and converting those would be undefined.
        if (sy < 0 || sy >= source.height) continue;
        for (int x = 0; x < target.width; ++x) {
            const double sx = axis(dest.x, dest.width, src.x, src.width, x);
            if (sx < 0 || sx >= source.width) continue;
            std::copy(source.at(int(sx), int(sy)), source.at(int(sx), int(sy)) + 3, target.at(x, y));
        }
    }
}

TEST(Nearest, TakesTheSourcePixelUnderEachCentre) {
    std::mt19937 random(17);
    for (int n = 0; n < 800; ++n) {
        const Case c = RandomCase(random, 40);
        Picture source = stretch_test::RandomPicture(c.sourceWidth, c.sourceHeight, random);
        Picture fast = stretch_test::RandomPicture(c.targetWidth, c.targetHeight, random);
        Picture expected = fast;
        NearestReference(expected, c.dest, source, c.src);
        StretchPixels(fast.surface(), c.dest, source.surface(), c.src, false);
        ASSERT_EQ(fast.bytes, expected.bytes) << Describe(c);
    }
}

TEST(Stretch, DrawingABitmapOntoItselfReadsTheOriginalPixels) {
    std::mt19937 random(19);
    for (const bool halftone : {true, false}) {
        Picture picture = stretch_test::RandomPicture(50, 40, random);
        Picture expected = picture;
        const Picture original = picture;
        // The two rectangles overlap in columns 10 to 29 and rows 5 to 24, so reading the bitmap
        // while drawing would pick up pixels already overwritten. The destination also runs past
        // the right and bottom edges of the 50 x 40 picture.
        const StretchRect dest{10, 5, 45, 38}, src{0, 0, 30, 25};
        Picture copy = original;
        // The expected result comes from the same stretch with a separate copy as its source, so
        // the only difference to the next call is the shared bitmap.
        StretchPixels(expected.surface(), dest, copy.surface(), src, halftone);
        StretchPixels(picture.surface(), dest, picture.surface(), src, halftone);
        EXPECT_EQ(picture.bytes, expected.bytes);
    }
}

TEST(Stretch, ExtremeRectanglesStayInsideBothBitmaps) {
    constexpr int kMin = std::numeric_limits<int>::min(), kMax = std::numeric_limits<int>::max();
    // Sums and negations of these values overflow an int. The source {kMax, 0, kMin, 6} runs from
    // 2147483647 back to -1 and so covers all nine columns mirrored, while {-kMax, 0, kMax, 6}
    // ends exactly at 0 and covers none. The destination {-5, -5, 3, 3} ends before the target
    // begins, so nothing may be drawn.
    const StretchRect rects[][2] = {
        {{kMin, 0, kMin, 5}, {0, 0, 9, 6}},       {{0, 0, kMax, kMax}, {0, 0, 9, 6}},
        {{kMax, kMax, kMin, kMin}, {0, 0, 9, 6}}, {{0, 0, 11, 7}, {kMin, kMin, kMax, kMax}},
        {{0, 0, 11, 7}, {0, 0, kMin, kMin}},      {{0, 0, 11, 7}, {kMax, 0, kMin, 6}},
        {{-5, -5, 3, 3}, {0, 0, 9, 6}},           {{0, 0, 1, 1}, {0, 0, kMax, kMax}},
        {{3, 2, 5, 4}, {-kMax, 0, kMax, 6}},
    };
    std::mt19937 random(37);
    const Picture source = stretch_test::RandomPicture(9, 6, random);
    for (const auto& r : rects) {
        Picture fast = stretch_test::RandomPicture(11, 7, random), reference = fast;
        Picture from = source;
        StretchPixels(fast.surface(), r[0], from.surface(), r[1], true);
        stretch_test::FloatHalftone(reference, r[0], source, r[1]);
        EXPECT_LE(MaxDifference(fast, reference), 1)
            << r[0].x << "," << r[0].width << " from " << r[1].x << "," << r[1].width;
        // Both copies start from the halftone result, so pixels that the nearest stretch leaves
        // alone are equal in both. Unlike the halftone, the nearest result must match exactly.
        Picture nearest = fast, expected = fast;
        StretchPixels(nearest.surface(), r[0], from.surface(), r[1], false);
        NearestReference(expected, r[0], source, r[1]);
        EXPECT_EQ(nearest.bytes, expected.bytes);
    }
}

}  // namespace
