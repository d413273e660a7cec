// The smooth methods against the formulas themselves: the axis weights, and
// pictures whose result follows from the kernel (constant, ramp, one bright
// pixel, the same size). The fast paths equal the plain reference in
// ImageResizeDifferentialTest.cpp.
#include "resize/SmoothResize.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "resize/ImageResize.h"
#include "resize/Methods.h"
#include "resize/ScaleMath.h"

namespace {

constexpr SmoothFilter kFilters[] = {SmoothFilter::Bicubic, SmoothFilter::Lanczos3};

const char* NameOf(SmoothFilter filter) { return filter == SmoothFilter::Bicubic ? "bicubic" : "lanczos3"; }

// The kernels as the textbooks write them.
double Kernel(SmoothFilter filter, double t) {
    const double x = std::abs(t);
    if (filter == SmoothFilter::Bicubic) {
        // With a = -0.5 this is the Catmull-Rom cubic. It is 1 at 0, 0 at the other whole
        // distances, 0.5625 at 0.5 and -0.0625 at 1.5. The negative part is what causes ringing.
        const double a = -0.5;
        if (x < 1) return (a + 2) * x * x * x - (a + 3) * x * x + 1;
        if (x < 2) return a * x * x * x - 5 * a * x * x + 8 * a * x - 4 * a;
        return 0;
    }
    // The formula below would divide zero by zero here, and its limit is 1.
    if (x == 0) return 1;
    if (x >= 3) return 0;
    const double p = std::numbers::pi * x;
    // The sine quotient of x, windowed by the same quotient stretched to reach its first zero at
    // 3.
    return std::sin(p) / p * std::sin(p / 3) / (p / 3);
}

// Where target i samples the source, and the kernel's widening.
double Centre(std::int64_t i, std::int32_t source, std::int32_t target) {
    // Pixel centres are aligned, not left edges: equal sizes give centre i, while target 0 of 2 ->
    // 3 lies at -1/6, before the first source pixel. Taps beyond an edge are therefore normal.
    return (double(i) + 0.5) * source / target - 0.5;
}
// Shrinking stretches the kernel so that every source pixel contributes: 640 -> 80 widens it 8
// times. Enlarging leaves it at 1.
double Widening(std::int32_t source, std::int32_t target) { return std::max(1.0, double(source) / target); }

struct AxisCase {
    std::int32_t source, target;
};

// Covers single-pixel sides, both directions and equal sizes, then every slider step applied to a
// side of 45, which gives targets from 6 to 360.
std::vector<AxisCase> AxisCases() {
    std::vector<AxisCase> cases = {{1, 1}, {1, 9}, {9, 1}, {2, 3}, {3, 2}, {100, 7}, {7, 100}, {640, 80}, {33, 33}};
    for (int step = kScaleStepMin; step <= kScaleStepMax; ++step)
        cases.push_back({45, TargetSide(45, ScaleFactorForStep(step))});
    return cases;
}

// Each target's weights: the kernel at every source index within its support,
// those beyond an edge added to the edge pixel, divided by their sum and
// rounded, with the rounding error on one tap so that they sum to one.
TEST(SmoothAxis, WeightsAreTheFoldedNormalisedKernelRoundedAndSumToOneExactly) {
    for (SmoothFilter filter : kFilters) {
        for (const AxisCase& c : AxisCases()) {
            SCOPED_TRACE(::testing::Message() << NameOf(filter) << " " << c.source << " -> " << c.target);
            const SmoothAxis axis = MakeSmoothAxis(filter, c.source, c.target);
            ASSERT_EQ(axis.first.size(), std::size_t(c.target));
            // The weights lie in one flat array with the same number of taps for each target.
            // Those of target i start at i * taps and apply to consecutive source pixels from
            // first[i].
            ASSERT_EQ(axis.weights.size(), std::size_t(c.target) * std::size_t(axis.taps));
            ASSERT_GE(axis.taps, 1);
            // Folding keeps each window inside the source, so it can't hold more taps than there
            // are source pixels.
            ASSERT_LE(axis.taps, c.source);
            const double widening = Widening(c.source, c.target);
            const double radius = (filter == SmoothFilter::Bicubic ? 2.0 : 3.0) * widening;
            for (std::int32_t i = 0; i < c.target; ++i) {
                const double centre = Centre(i, c.source, c.target);
                std::vector<double> folded(std::size_t(c.source), 0.0);
                double sum = 0;
                // The bounds are rounded outwards and may include an index past the support, where
                // the kernel is 0 and adds nothing.
                for (int j = int(std::floor(centre - radius)); j <= int(std::ceil(centre + radius)); ++j) {
                    const double k = Kernel(filter, (j - centre) / widening);
                    // Indices beyond an edge are added to the edge pixel, as if it were repeated
                    // outwards.
                    folded[std::size_t(std::clamp(j, 0, c.source - 1))] += k;
                    sum += k;
                }
                const std::int64_t first = axis.first[std::size_t(i)];
                ASSERT_GE(first, 0);
                ASSERT_LE(first + axis.taps, c.source);
                std::int32_t total = 0, offBy = 0;
                for (std::int32_t j = 0; j < c.source; ++j) {
                    const double exact = folded[std::size_t(j)] / sum * 16384;
                    const bool tap = j >= first && j < first + axis.taps;
                    if (!tap) {
                        // A source pixel outside the window may carry no more than floating-point
                        // noise, otherwise the window is misplaced or too short.
                        EXPECT_LT(std::abs(exact), 1e-6) << "target " << i << " misses source " << j;
                        continue;
                    }
                    const std::int32_t w =
                        axis.weights[std::size_t(i) * std::size_t(axis.taps) + std::size_t(j - first)];
                    total += w;
                    // Ordinary rounding stays within half a unit. Only the tap that takes up the
                    // remainder may go past it, so at most one is allowed per target.
                    if (std::abs(w - exact) > 0.5 + 1e-6) ++offBy;
                    // Each rounded tap can add half a unit to the remainder, on top of the
                    // absorbing tap's own half. With 6 taps the limit is 3.5 units.
                    EXPECT_LE(std::abs(w - exact), 0.5 + 0.5 * axis.taps) << "target " << i << " source " << j;
                }
                EXPECT_EQ(total, 1 << kSmoothWeightBits) << "target " << i;
                EXPECT_LE(offBy, 1) << "target " << i;
            }
        }
    }
}

// Calls value(x, y, c) for each channel byte and keeps the low 8 bits. Row padding is not written.
std::unique_ptr<CImage> Filled(std::int32_t width, std::int32_t height, auto&& value) {
    auto picture = std::make_unique<CImage>();
    CImage& image = *picture;
    // EXPECT is used because gtest's ASSERT macros need a function that returns void.
    EXPECT_TRUE(image.CreateNewImage(width, height));
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c) image.Pointer()[y * image.Stride() + 3 * x + c] = std::uint8_t(value(x, y, c));
        }
    }
    return picture;
}

std::uint8_t At(const CImage& image, std::int32_t x, std::int32_t y, int c) {
    return image.Pointer()[y * image.Stride() + 3 * x + c];
}

TEST(SmoothResize, AConstantPictureStaysConstant) {
    // AxisCase serves here as a {width, height} pair, first for the source and then for the
    // target.
    const AxisCase sizes[][2] = {{{5, 3}, {40, 17}}, {{40, 17}, {5, 3}}, {{1, 1}, {9, 4}}, {{64, 48}, {8, 6}}};
    for (SmoothFilter filter : kFilters) {
        for (const auto& size : sizes) {
            // The channels hold 17, 117 and 217, so mixing them up would show as well.
            const auto source = Filled(size[0].source, size[0].target, [](auto, auto, int c) { return 17 + 100 * c; });
            const auto result = ResizeImageSmooth(*source, size[1].source, size[1].target, filter);
            ASSERT_EQ(result->Width(), size[1].source);
            for (std::int32_t y = 0; y < result->Height(); ++y) {
                for (std::int32_t x = 0; x < result->Width(); ++x) {
                    for (int c = 0; c < 3; ++c) ASSERT_EQ(At(*result, x, y, c), 17 + 100 * c) << NameOf(filter);
                }
            }
        }
    }
}

// At equal sizes each centre falls on a source pixel, where the kernel is 1, and it is 0 at the
// other whole distances. A single tap then carries the full weight and the bytes must come back
// unchanged.
TEST(SmoothResize, TheSameSizeGivesTheSamePicture) {
    const auto source = Filled(23, 11, [](int x, int y, int c) { return (x * 53 + y * 101 + c * 7) % 256; });
    for (SmoothFilter filter : kFilters) {
        const auto result = ResizeImageSmooth(*source, 23, 11, filter);
        EXPECT_EQ(0, std::memcmp(result->Pointer(), source->Pointer(), std::size_t(source->Stride()) * 11))
            << NameOf(filter);
    }
}

// Catmull-Rom reproduces straight lines exactly; Lanczos3 within a tenth of
// a level at this slope. Away from the edges (where the repeated pixels bend the line),
// an enlarged ramp is the ramp sampled at the target's centres.
TEST(SmoothResize, AnEnlargedRampStaysARampInTheInterior) {
    // Channel 0 rises along x and the others along y, which tests the axes separately. The highest
    // level is 240, so the ramp itself never reaches the 255 limit.
    const auto source = Filled(24, 24, [](int x, int y, int c) { return c == 0 ? 10 + 10 * x : 10 + 10 * y; });
    for (SmoothFilter filter : kFilters) {
        for (std::int32_t side : {48, 61, 192}) {
            const auto result = ResizeImageSmooth(*source, side, side, filter);
            // Four source pixels' worth of target pixels, with the scale cut to a whole number,
            // plus 4 more: 12 for sides 48 and 61, 36 for 192. This exceeds the reach of 3 source
            // pixels that Lanczos3 has.
            const std::int32_t margin = side / 24 * 4 + 4;
            // Half a level is the rounding to whole bytes. Lanczos3 gets a further 0.1 for its own
            // deviation from the line.
            const double tolerance = (filter == SmoothFilter::Bicubic ? 0.5 : 0.6) + 1e-9;
            for (std::int32_t i = margin; i < side - margin; ++i) {
                const double expected = 10 + 10 * Centre(i, 24, side);
                EXPECT_NEAR(At(*result, i, side / 2, 0), expected, tolerance) << NameOf(filter) << " " << side;
                EXPECT_NEAR(At(*result, side / 2, i, 1), expected, tolerance) << NameOf(filter) << " " << side;
            }
        }
    }
}

// A bright pixel on grey: every target pixel is the grey plus the pixel's
// excess times the kernel at its distance, ringing below the grey included.
TEST(SmoothResize, ABrightPixelSpreadsAsTheKernelSays) {
    for (SmoothFilter filter : kFilters) {
        // The first three sides enlarge the 9 pixels, while 3 shrinks them and so tests the
        // widened kernel.
        for (std::int32_t side : {15, 18, 41, 3}) {
            const auto source = Filled(9, 1, [](int x, int, int) { return x == 4 ? 228 : 100; });
            const auto result = ResizeImageSmooth(*source, side, 1, filter);
            const double widening = Widening(9, side);
            double sum0 = 0;
            for (std::int32_t x = 0; x < side; ++x) {
                const double centre = Centre(x, 9, side);
                // The normalising sum of this target's weights.
                double sum = 0;
                // The range fits Lanczos3. For the bicubic kernel the outer part is 0, so one loop
                // serves both.
                for (int j = int(std::floor(centre - 3 * widening)); j <= int(std::ceil(centre + 3 * widening)); ++j) {
                    sum += Kernel(filter, (j - centre) / widening);
                }
                // Taps folded onto the edges meet only grey, so they enter through the sum alone.
                // For side 3, target 1 is centred on pixel 4 with a bicubic sum of 3, which gives
                // 100 + 128 / 3 = 142.67.
                const double expected = 100 + 128 * Kernel(filter, (4 - centre) / widening) / sum;
                EXPECT_NEAR(At(*result, x, 0, 1), expected, 1.0) << NameOf(filter) << " " << side << " at " << x;
                sum0 += expected;
            }
            // This adds up the expected values, not the result: it makes sure that the bright
            // pixel lifts the prediction above plain grey.
            EXPECT_GT(sum0, 100 * side);
        }
    }
}

TEST(SmoothResize, ASourceWithoutPixelsLeavesTheTargetCleared) {
    const CImage empty;
    for (SmoothFilter filter : kFilters) {
        const auto result = ResizeImageSmooth(empty, 5, 4, filter);
        ASSERT_EQ(result->Width(), 5);
        for (std::int32_t i = 0; i < result->Stride() * 4; ++i) ASSERT_EQ(result->Pointer()[i], 0);
        // A target without width still returns an image object, but one whose pixel pointer is
        // null.
        EXPECT_EQ(ResizeImageSmooth(*Filled(3, 3, [](auto...) { return 1; }), 0, 4, filter)->Pointer(), nullptr);
    }
}

TEST(SmoothResize, TheCatalogueReachesBothByNameAfterTheThree) {
    const auto methods = ImageResize::Methods();
    const auto bicubic = ImageResize::FindMethod("bicubic");
    const auto lanczos3 = ImageResize::FindMethod("lanczos3");
    // Both lookups are asserted because they are dereferenced below.
    ASSERT_EQ(bicubic, 3u);
    ASSERT_EQ(lanczos3, 4u);
    EXPECT_EQ(methods[*bicubic].label, "双三次插值");
    EXPECT_EQ(methods[*lanczos3].label, "Lanczos3");
    const auto source = Filled(13, 7, [](int x, int y, int c) { return (x * 31 + y * 17 + c * 90) % 256; });
    for (const auto& [position, filter] :
         {std::pair{*bicubic, SmoothFilter::Bicubic}, {*lanczos3, SmoothFilter::Lanczos3}}) {
        const auto expected = ResizeImageSmooth(*source, 29, 5, filter);
        const auto actual = methods[position].resize(*source, 29, 5);
        ASSERT_EQ(actual->Width(), 29);
        // The entry must give the same bytes as the direct call with its filter, row padding
        // included.
        EXPECT_EQ(0, std::memcmp(expected->Pointer(), actual->Pointer(), std::size_t(actual->Stride()) * 5));
    }
    // ResizeImage's indices stay its own three: 3 leaves the target as made.
    const auto untouched = ResizeImage(*source, 29, 5, 3);
    for (std::int32_t i = 0; i < untouched->Stride() * 5; ++i) ASSERT_EQ(untouched->Pointer()[i], 0);
}

}  // namespace
