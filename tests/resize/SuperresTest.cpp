// superres: the fast path against the plain reference (every SIMD target,
// several schedules, tiny, odd and slider-step sizes, the plane entry), the
// pictures whose result is known (constant, straight edges, sizes that do
// not enlarge), and the weights file's checks.
#include "resize/Superres.h"

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "resize/ImageResize.h"
#include "resize/Methods.h"
#include "resize/RowSchedule.h"
#include "resize/ScaleMath.h"
#include "resize/SmoothResize.h"
#include "resize/SuperresBuckets.h"
#include "resize/SuperresKernels.h"
#include "resize/SuperresReference.h"
#include "resize/SuperresWeights.h"
#include "support/GuardedBuffer.h"

namespace {

// Filters of random taps summing to 2^bits, thresholds and boundaries at
// random places, for a shape unlike the shipped one.
SuperresWeights RandomWeights(int patch, int radius, int angles, int sets, std::mt19937& random) {
    SuperresWeights w;
    // The number of classes fixes the number of thresholds below: three strengths need two and two
    // coherences need one.
    w.patch = patch, w.windowRadius = radius, w.angles = angles, w.strengths = 3, w.coherences = 2, w.sets = sets;
    w.weightBits = 12;
    for (int j = 0; j < angles; ++j) {
        // Boundary j lies between 0.3 and 0.7 of the way through sector j, so neighbours are at
        // least 0.6 of a sector apart and the boundaries come out in ascending order, which the
        // weights have to keep. The angles go round the full circle.
        const double phi = (j + 0.3 + 0.4 * (random() % 100) / 100.0) * 2 * M_PI / angles;
        // A boundary is stored as a direction vector scaled by 100000 and rounded to integers, not
        // as an angle.
        w.angleBoundaries.push_back(
            {std::int32_t(std::lround(std::cos(phi) * 100000)), std::int32_t(std::lround(std::sin(phi) * 100000))});
    }
    // The first threshold is at most 1999 and the second at least 2000, so they are in ascending
    // order whatever is drawn.
    w.strengthThresholds = {std::int64_t(random() % 2000), 2000 + std::int64_t(random() % 200000)};
    w.coherenceThresholds = {std::int64_t(random() % 1025)};
    for (int f = 0; f < sets * w.Buckets(); ++f) {
        int sum = 0;
        for (int k = 0; k < w.Taps(); ++k) {
            const auto tap = std::int16_t(int(random() % 1201) - 600);
            w.taps.push_back(tap);
            sum += tap;
        }
        // The middle tap takes up what is missing to 2^12 = 4096, so the filter sums to one in
        // fixed point. With 9 taps the index is size - 5, the fifth of the nine just added.
        w.taps[w.taps.size() - std::size_t(w.Taps()) / 2 - 1] += std::int16_t((1 << w.weightBits) - sum);
    }
    return w;
}

struct Picture {
    // The stride is the bare row length plus extra, without rounding up to a multiple of 4, so
    // rows can start at odd offsets.
    Picture(std::int32_t w, std::int32_t h, std::int32_t extra)
        : width(w), height(h), stride(3 * w + extra), memory(std::size_t(stride) * std::size_t(h)) {}
    // Members are initialised in the order of their declaration, and memory takes its size from
    // stride. Stride must stay declared ahead of it.
    std::int32_t width, height, stride;
    GuardedBuffer memory;
    // Copies the whole buffer with the bytes past the end of each row, so comparing two copies
    // also finds writes into the padding.
    std::vector<std::uint8_t> Bytes() const { return {memory.data(), memory.data() + memory.size()}; }
};

// Random bytes, or smooth random blobs (which give the tensor real directions).
void Fill(Picture& p, std::mt19937& random, bool smooth) {
    const double fx = 0.05 + (random() % 100) / 300.0, fy = 0.05 + (random() % 100) / 300.0;
    for (std::int32_t y = 0; y < p.height; ++y) {
        // Runs over the full stride, so the padding of a source holds data as well. In the smooth
        // case i % 3 shifts the phase, which makes the three channels differ, and 127.5 +- 120
        // stays within a byte.
        for (std::int32_t i = 0; i < p.stride; ++i) {
            const int x = i / 3;
            p.memory.data()[std::size_t(y) * std::size_t(p.stride) + std::size_t(i)] =
                smooth ? std::uint8_t(127.5 + 120 * std::sin(fx * x + fy * y * y / 8.0 + i % 3))
                       : std::uint8_t(random());
        }
    }
}

struct SizeCase {
    std::int32_t sourceWidth, sourceHeight, targetWidth, targetHeight;
};

// Most sizes enlarge both axes. 23x11 to 5x22, 23x11 to 46x11 and 40x30 to 20x15 do not, and so
// take the route for sizes that are not enlarged.
std::vector<SizeCase> SizeCases() {
    std::vector<SizeCase> cases = {{1, 1, 2, 2},    {1, 1, 3, 5},    {1, 1, 16, 9},    {2, 3, 4, 6},    {1, 7, 2, 14},
                                   {7, 1, 14, 2},   {3, 3, 12, 12},  {5, 4, 40, 32},   {9, 6, 19, 13},  {17, 5, 34, 10},
                                   {31, 9, 62, 18}, {23, 11, 5, 22}, {23, 11, 46, 11}, {40, 30, 20, 15}};
    for (int step = 1; step <= kScaleStepMax; ++step) {
        const float factor = ScaleFactorForStep(step);
        // The sizes that the slider's enlarging steps give for a 21x13 picture: step 1 makes it
        // 23x14.
        cases.push_back({21, 13, TargetSide(21, factor), TargetSide(13, factor)});
    }
    std::mt19937 random(2312);
    for (int i = 0; i < 25; ++i) {
        const std::int32_t w = 1 + std::int32_t(random() % 60), h = 1 + std::int32_t(random() % 40);
        // Each side grows by at least one pixel and to at most 3 x side + 3, so both axes are
        // enlarged: a width of 10 becomes 11 to 33.
        cases.push_back(
            {w, h, w + 1 + std::int32_t(random() % (2 * w + 3)), h + 1 + std::int32_t(random() % (2 * h + 3))});
    }
    return cases;
}

struct Schedule {
    const char* name;
    int threads;
    std::int64_t bytesPerThread;
};
// One byte per thread makes even tiny pictures count as enough work for the threads asked for.
const Schedule kSchedules[] = {{"one_thread", 1, 0}, {"two_threads", 2, 1}, {"seven_threads", 7, 1}};

class SuperresDifferential : public ::testing::Test {
protected:
    // Runs after a failed ASSERT too, so a forced target or thread setting does not reach the next
    // test.
    void TearDown() override {
        hwy::SetSupportedTargetsForTest(0);
        ImageResize::SetThreadCount(0);
        ImageResize::testing::SetBytesPerThread(0);
    }
};

TEST_F(SuperresDifferential, EveryTargetAndScheduleMatchesTheReferenceByteForByte) {
    std::mt19937 random(23);
    // The first shape is the active weights. The others vary patch, window, angles and sets, down
    // to a single angle with a 3x3 patch.
    const SuperresWeights shapes[] = {ActiveSuperresWeights(), RandomWeights(11, 4, 5, 2, random),
                                      RandomWeights(3, 1, 1, 1, random), RandomWeights(9, 3, 16, 3, random)};
    const auto targets = hwy::SupportedAndGeneratedTargets();
    ASSERT_FALSE(targets.empty());
    int caseNumber = 0;
    for (const SizeCase& size : SizeCases()) {
        // The shape is chosen by the case number, and so is the fill below. With four shapes, the
        // first and third get the smooth pictures and the other two get noise; a different number
        // of shapes changes the pairing.
        const SuperresWeights& w = shapes[std::size_t(caseNumber) % std::size(shapes)];
        Picture source(size.sourceWidth, size.sourceHeight, std::int32_t(random() % 4));
        Picture target(size.targetWidth, size.targetHeight, std::int32_t(random() % 4));
        Fill(source, random, caseNumber++ % 2 == 0);
        // The target gets the same known bytes before each run. The padding must then still hold
        // them afterwards, and pixels that a run fails to write cannot pass by being left over
        // from the run before.
        std::memset(target.memory.data(), 0xCD, target.memory.size());
        const ResizeGeometry g{source.width, source.height, source.stride, target.width, target.height, target.stride};
        SuperresResize(PixelView{source.memory.data()}, PixelView{target.memory.data()}, g, w, SuperresPath::Reference);
        // A copy is needed because the same target buffer is written again by every run below.
        const std::vector<std::uint8_t> expected = target.Bytes();
        for (std::int64_t simdTarget : targets) {
            hwy::SetSupportedTargetsForTest(simdTarget);
            for (const Schedule& schedule : kSchedules) {
                ImageResize::SetThreadCount(schedule.threads);
                ImageResize::testing::SetBytesPerThread(schedule.bytesPerThread);
                std::memset(target.memory.data(), 0xCD, target.memory.size());
                SuperresResize(PixelView{source.memory.data()}, PixelView{target.memory.data()}, g, w);
                ASSERT_EQ(target.Bytes(), expected)
                    << size.sourceWidth << "x" << size.sourceHeight << " -> " << size.targetWidth << "x"
                    << size.targetHeight << " patch " << w.patch << " on " << hwy::TargetName(simdTarget) << ", "
                    << schedule.name;
            }
        }
    }
}

// The plane entry, and the fast buckets against the reference's walk over
// every boundary, on planes of many widths around the vector lengths.
TEST_F(SuperresDifferential, PlaneEntryAndBucketsMatchTheReference) {
    std::mt19937 random(5);
    const SuperresWeights w = RandomWeights(7, 2, 24, 1, random);
    for (std::int32_t sourceWidth = 1; sourceWidth <= 21; sourceWidth += 2) {
        // The target is exactly twice the source on both axes, so the widths run from 2 to 42 in
        // steps of 4, with heights of 4 or 8.
        const std::int32_t sourceHeight = 1 + sourceWidth % 4, width = 2 * sourceWidth, height = 2 * sourceHeight;
        const std::int32_t stride = width + 5;
        std::vector<std::uint8_t> plane(std::size_t(stride) * std::size_t(height));
        // Every fifth byte is random and the rest follow a ramp from 0 to 240 that repeats every
        // seven bytes, which gives both regular gradients and noise.
        for (std::size_t i = 0; i < plane.size(); ++i) plane[i] = std::uint8_t(i % 5 == 0 ? random() : 40 * (i % 7));
        std::vector<std::uint8_t> small(std::size_t(sourceWidth) * std::size_t(sourceHeight));
        for (auto& v : small) v = std::uint8_t(random());
        const SuperresPlane source{small.data(), sourceWidth, sourceWidth, sourceHeight};
        const SuperresPlane base{plane.data(), stride, width, height};
        std::vector<std::uint16_t> buckets(std::size_t(width) * std::size_t(height));
        // The buckets are packed with a row every width entries, while the plane they come from
        // has a stride five bytes longer. The two must be indexed differently.
        SuperresPlaneBuckets(w, plane.data(), stride, width, height, buckets.data());
        for (std::int32_t y = 0; y < height; ++y) {
            for (std::int32_t x = 0; x < width; ++x) {
                ASSERT_EQ(buckets[std::size_t(y) * std::size_t(width) + std::size_t(x)],
                          SuperresBucketReference(w, plane.data(), stride, width, height, x, y))
                    << width << "x" << height << " at " << x << "," << y;
            }
        }
        // Both outputs start as 0xAB with two spare bytes per row. Comparing the whole vectors
        // therefore also shows a write past the end of a row.
        std::vector<std::uint8_t> expected(std::size_t(width + 2) * std::size_t(height), 0xAB), actual = expected;
        SuperresRefinePlaneReference(w, 0, source, 1, base, expected.data(), width + 2);
        for (std::int64_t simdTarget : hwy::SupportedAndGeneratedTargets()) {
            hwy::SetSupportedTargetsForTest(simdTarget);
            std::fill(actual.begin(), actual.end(), 0xAB);
            SuperresRefinePlane(w, 0, source, base, actual.data(), width + 2);
            ASSERT_EQ(actual, expected) << width << "x" << height << " on " << hwy::TargetName(simdTarget);
        }
    }
}

// The vector bucket choice against SuperresBucket on tensors at the limits:
// none, no direction (u = v = 0), directions exactly on boundaries, traces
// exactly on thresholds, the largest sums, and random ones; every run length
// around the vector sizes.
TEST_F(SuperresDifferential, BlockBucketsMatchTheScalarChoiceOnEveryTarget) {
    std::mt19937 random(77);
    constexpr std::int32_t kLargest = 100 * 255 * 255;  // a window's sum of squared gradients
    for (const SuperresWeights& w : {ActiveSuperresWeights(), RandomWeights(5, 4, 24, 1, random),
                                     RandomWeights(3, 1, 1, 1, random), RandomWeights(5, 2, 64, 1, random)}) {
        std::vector<std::int32_t> a, b, c;
        // Takes 64-bit values so that the callers' sums are formed without overflow, and narrows
        // them on storing. The three vectors grow together, and one index names one tensor.
        auto add = [&](std::int64_t ta, std::int64_t tb, std::int64_t tc) {
            a.push_back(std::int32_t(ta)), b.push_back(std::int32_t(tb)), c.push_back(std::int32_t(tc));
        };
        add(0, 0, 0);
        // With u = a - c and v = 2 b, this has no direction in spite of the largest trace. The
        // next two have u = 0 and v at its two extremes, and the two after them have v = 0 with u
        // at its extremes.
        add(kLargest, 0, kLargest);
        add(kLargest, kLargest, kLargest);
        add(kLargest, -kLargest, kLargest);
        add(kLargest, 0, 0);
        add(0, 0, kLargest);
        for (const auto& boundary : w.angleBoundaries) {
            // u = 2 bx, v = 2 by: on the boundary's direction.
            const std::int64_t base = std::max<std::int64_t>(0, -2 * boundary[0]);
            add(base + 2 * boundary[0], boundary[1], base);
            // The same direction moved by one unit of u, the smallest step off the boundary. An
            // error in how ties on a boundary are settled shows up between these two tensors.
            add(base + 2 * boundary[0] + 1, boundary[1], base);
        }
        for (const std::int64_t threshold : w.strengthThresholds) {
            // The halves add up to exactly the threshold even when it is odd: 1501 gives 750 +
            // 751. The tensor after it has a trace one lower, on the other side of the limit.
            add(threshold / 2, 0, threshold - threshold / 2);
            add(threshold / 2, 1, threshold - threshold / 2 - 1);
        }
        for (int i = 0; i < 4000; ++i) {
            const std::int64_t ta = random() % (kLargest + 1), tc = random() % (kLargest + 1);
            // A real sum of gradient products obeys b x b <= a x c, so b is drawn from -limit to
            // limit. That keeps the random tensors to ones a picture could produce.
            const auto limit = std::int64_t(std::sqrt(double(ta) * double(tc)));
            add(ta, limit == 0 ? 0 : std::int64_t(random() % (2 * limit + 1)) - limit, tc);
        }
        std::vector<std::uint16_t> expected(a.size());
        for (std::size_t i = 0; i < a.size(); ++i)
            expected[i] = std::uint16_t(SuperresBucket(w, {a[i], b[i], c[i]}, 0));
        for (std::int64_t simdTarget : hwy::SupportedAndGeneratedTargets()) {
            hwy::SetSupportedTargetsForTest(simdTarget);
            // The kernels are fetched after the target is forced, once per target, because the
            // choice depends on the target. Fetched outside the loop, the same kernels would be
            // tested over and over.
            const SuperresKernels kernels = ChosenSuperresKernels();
            // Short counts leave the vector code with only a tail to handle, 0 must write nothing,
            // and the full length takes in all the tensors.
            for (std::int32_t count : {0, 1, 3, 7, 9, 17, std::int32_t(a.size())}) {
                std::vector<std::uint16_t> actual(a.size(), 0xFFFF);
                kernels.blockBuckets(w, a.data(), b.data(), c.data(), count, actual.data());
                for (std::int32_t i = 0; i < count; ++i) {
                    ASSERT_EQ(actual[std::size_t(i)], expected[std::size_t(i)])
                        << "tensor " << a[std::size_t(i)] << "," << b[std::size_t(i)] << "," << c[std::size_t(i)]
                        << " of " << w.angles << " angles on " << hwy::TargetName(simdTarget);
                }
                if (std::size_t(count) < actual.size()) {
                    // The entry right after the run must still hold its marker. A kernel that
                    // stored a whole vector for a partial tail would overwrite it. The full run
                    // has no such entry, hence the condition.
                    EXPECT_EQ(actual[std::size_t(count)], 0xFFFF) << "past " << count;
                }
            }
        }
    }
}

// Calls colour row by row, pixel by pixel and byte by byte. A callback that ignores its arguments
// and draws random numbers therefore still gives the same picture each time.
std::shared_ptr<CImage> Filled(std::int32_t width, std::int32_t height, auto&& colour) {
    auto image = std::make_shared<CImage>();
    EXPECT_TRUE(image->CreateNewImage(width, height));
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c)
                image->Pointer()[std::size_t(y) * image->Stride() + 3 * x + c] = colour(x, y, c);
        }
    }
    return image;
}

// The name must be one in the catalogue, since the found index is dereferenced without a check.
const ImageResize::Method& Catalogue(const char* name) {
    return ImageResize::Methods()[*ImageResize::FindMethod(name)];
}

// The position is fixed as well as the name, because a method can also be looked up by its index
// written as text.
TEST(Superres, IsCatalogueEntryFiveAfterLanczos3) {
    EXPECT_EQ(ImageResize::FindMethod("superres"), 5u);
    EXPECT_EQ(ImageResize::FindMethod("5"), 5u);
    EXPECT_EQ(ImageResize::Methods()[5].name, "superres");
}

TEST(Superres, AConstantPictureStaysConstantAtEverySize) {
    const SizeCase sizes[] = {{7, 5, 14, 10}, {7, 5, 28, 20}, {9, 4, 15, 7}, {3, 3, 25, 25}, {20, 11, 33, 21}};
    for (const SizeCase& size : sizes) {
        // The three channels get 60, 130 and 200, so a mix-up between them would show as well as a
        // drift. A constant survives only if the filters applied to it sum to exactly one.
        const auto source = Filled(size.sourceWidth, size.sourceHeight, [](int, int, int c) { return 60 + 70 * c; });
        const auto result = Catalogue("superres").resize(*source, size.targetWidth, size.targetHeight);
        for (std::int32_t y = 0; y < result->Height(); ++y) {
            for (std::int32_t i = 0; i < 3 * result->Width(); ++i) {
                ASSERT_EQ(result->Pointer()[std::size_t(y) * result->Stride() + i], 60 + 70 * (i % 3))
                    << size.targetWidth << "x" << size.targetHeight << " at byte " << i << " of row " << y;
            }
        }
    }
}

// Where the luma of a row crosses the middle of its two sides, in pixel
// centres, by linear interpolation.
double Crossing(const std::vector<double>& values) {
    const double middle = (values.front() + values.back()) / 2;
    for (std::size_t i = 0; i + 1 < values.size(); ++i) {
        // The first pair on opposite sides of the middle is taken. The second condition leaves out
        // pairs of equal values, which would divide by zero below. For 40, 40, 200, 200 the middle
        // is 120 and the result is 1 + 80 / 160 = 1.5.
        if ((values[i] - middle) * (values[i + 1] - middle) <= 0 && values[i] != values[i + 1]) {
            return double(i) + (middle - values[i]) / (values[i + 1] - values[i]);
        }
    }
    // No crossing at all. -1 is far from the positions the caller expects, so it fails the
    // comparison there.
    return -1;
}

TEST(Superres, AStraightEdgeStaysStraightAndInPlace) {
    // A vertical and a horizontal edge between 40 and 200 at source position 12
    // (between pixels 11 and 12), enlarged x2 and x4: every row (column)
    // crosses the middle within a tenth of a pixel of where lanczos3's does,
    // which is 24 (48) in the result, 23.5 (47.5) in pixel centres.
    for (const int factor : {2, 4}) {
        for (const bool vertical : {true, false}) {
            const auto source = Filled(24, 24, [&](int x, int y, int) { return (vertical ? x : y) < 12 ? 40 : 200; });
            const auto result = Catalogue("superres").resize(*source, 24 * factor, 24 * factor);
            for (std::int32_t line = 0; line < 24 * factor; ++line) {
                std::vector<double> values;
                for (std::int32_t i = 0; i < 24 * factor; ++i) {
                    // i always runs across the edge and line along it, so one loop serves both
                    // orientations.
                    const std::int32_t x = vertical ? i : line, y = vertical ? line : i;
                    const std::uint8_t* p = result->Pointer() + std::size_t(y) * result->Stride() + 3 * x;
                    values.push_back(SuperresLuma(p[0], p[1], p[2]));
                }
                EXPECT_NEAR(Crossing(values), 12.0 * factor - 0.5, 0.1)
                    << "x" << factor << (vertical ? " vertical" : " horizontal") << " edge, line " << line;
            }
        }
    }
}

// A later stage's base is lanczos3 of a picture that already rings, so
// its result is held to the source's own range: a grey picture of hard
// random blocks enlarged x4 and x8 stays, pixel by pixel, within the least
// and largest of the 2 x 2 source pixels around its position. (At x2 the
// range is widened to lanczos3's value, which may overshoot.)
TEST(Superres, LaterStagesRingNoFurtherThanTheSource) {
    std::mt19937 random(11);
    // 36 values for 6 x 6 blocks, each 4 x 4 pixels of the 24 x 24 picture, either nearly black or
    // nearly white.
    std::vector<std::uint8_t> blocks(36);
    for (auto& b : blocks) b = std::uint8_t(random() % 2 ? 250 : 5);
    const auto source = Filled(24, 24, [&](int x, int y, int) { return blocks[std::size_t(y / 4 * 6 + x / 4)]; });
    std::vector<std::uint8_t> luma(24 * 24);
    // The same block lookup from a flat index: i = 230 is row 9, column 14, so block 2 x 6 + 3 =
    // 15. As the picture is grey, these values are also its luma.
    for (int i = 0; i < 24 * 24; ++i) luma[std::size_t(i)] = blocks[std::size_t(i / 24 / 4 * 6 + i % 24 / 4)];
    const SuperresPlane plane{luma.data(), 24, 24, 24};
    // A shift of 2 is x4 with a side of 96, and 3 is x8 with a side of 192.
    for (const int shift : {2, 3}) {
        const std::int32_t side = 24 << shift;
        const auto result = Catalogue("superres").resize(*source, side, side);
        int outside = 0;
        for (std::int32_t y = 0; y < side; ++y) {
            for (std::int32_t x = 0; x < side; ++x) {
                int low = 0, high = 0;
                SuperresSourceRange(plane, shift, x, y, low, high);
                const int v = result->Pointer()[std::size_t(y) * result->Stride() + 3 * std::size_t(x)];
                // Violations are counted and reported once for the whole picture, so a failure
                // says how widespread the ringing is.
                outside += v < low || v > high;
            }
        }
        EXPECT_EQ(outside, 0) << "x" << (1 << shift);
    }
}

TEST(Superres, SizesThatDoNotEnlargeBothAxesGiveLanczos3sBytes) {
    std::mt19937 random(3);
    const auto source = Filled(17, 12, [&](int, int, int) { return std::uint8_t(random()); });
    // One size is unchanged, two enlarge a single axis, two enlarge one while reducing the other,
    // and two reduce both.
    const SizeCase sizes[] = {{17, 12, 17, 12}, {17, 12, 40, 12}, {17, 12, 17, 30}, {17, 12, 8, 30},
                              {17, 12, 40, 5},  {17, 12, 9, 6},   {17, 12, 1, 1}};
    for (const SizeCase& size : sizes) {
        const auto expected = Catalogue("lanczos3").resize(*source, size.targetWidth, size.targetHeight);
        const auto actual = Catalogue("superres").resize(*source, size.targetWidth, size.targetHeight);
        // Comes before the byte comparison, which takes its length from the superres picture and
        // reads that many bytes from both.
        ASSERT_EQ(actual->Width(), size.targetWidth);
        EXPECT_EQ(0, std::memcmp(expected->Pointer(), actual->Pointer(),
                                 std::size_t(actual->Stride()) * std::size_t(actual->Height())))
            << size.targetWidth << "x" << size.targetHeight;
    }
}

TEST(SuperresWeightsFile, ShippedWeightsAreReadAndWrittenBackToTheSameBytes) {
    const auto builtIn = BuiltInSuperresWeights();
    ASSERT_FALSE(builtIn.empty());
    std::string error;
    const auto weights = ParseSuperresWeights(builtIn, error);
    ASSERT_TRUE(weights) << error;
    // The round trip ties reader and writer together: a field that one of them drops or reorders
    // changes the bytes.
    const std::vector<std::uint8_t> written = SerializeSuperresWeights(*weights);
    EXPECT_EQ(written, std::vector<std::uint8_t>(builtIn.begin(), builtIn.end()));
}

// Rewrites the checksum after a change, so that the check behind it is reached.
std::vector<std::uint8_t> Resealed(std::vector<std::uint8_t> bytes) {
    // The last 8 bytes are the checksum of everything in front of them, stored with the lowest
    // byte first. The old one has to be cut off before the new one is computed.
    bytes.resize(bytes.size() - 8);
    const std::uint64_t sum = SuperresChecksum(bytes);
    for (int i = 0; i < 8; ++i) bytes.push_back(std::uint8_t(sum >> (8 * i)));
    return bytes;
}

TEST(SuperresWeightsFile, DamagedFilesAreRefusedWithTheReason) {
    std::mt19937 random(11);
    const std::vector<std::uint8_t> good = SerializeSuperresWeights(RandomWeights(5, 2, 4, 1, random));
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        const char* reason;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}, "too short"});
    cases.push_back({"truncated", {good.begin(), good.end() - 100}, "checksum"});
    // With a valid checksum the shortened file gets past that test and fails on its length against
    // the shape it declares.
    cases.push_back({"truncated and resealed", Resealed({good.begin(), good.end() - 100}), "its shape needs"});
    // The flips hit the header, the middle, the last byte before the checksum and the last byte of
    // the checksum itself.
    for (const std::size_t at : {std::size_t(5), good.size() / 2, good.size() - 9, good.size() - 1}) {
        auto flipped = good;
        flipped[at] ^= 0x10;
        cases.push_back({"one bit flipped", flipped, at < 4 ? "ISRW" : "checksum"});
    }
    auto magic = good;
    // Not resealed, and yet the magic is the expected complaint, so it has to be checked before
    // the checksum.
    magic[0] = 'J';
    cases.push_back({"another magic", magic, "ISRW"});
    auto version = good;
    version[4] = 2;
    cases.push_back({"version 2", Resealed(version), "version 2"});
    auto shape = good;
    // Byte 8 is the low byte of the patch size, 5 in the good file.
    shape[8] = 4;  // an even patch
    cases.push_back({"even patch", Resealed(shape), "unsupported shape"});
    auto sum = good;
    // The taps are 16-bit values with the low byte first and end where the 8 checksum bytes start,
    // so this is the low byte of the last one. Flipping its lowest bit moves the filter's sum by
    // exactly one.
    sum[sum.size() - 10] ^= 1;  // the last tap
    cases.push_back({"a filter off by one", Resealed(sum), "does not sum to one"});
    auto order = good;
    // The first boundary occupies bytes 36 to 43 and the second 44 to 51, two 32-bit numbers each.
    // Swapping them leaves both valid and breaks only their order.
    std::swap_ranges(order.begin() + 36, order.begin() + 44, order.begin() + 44);  // two angle boundaries
    cases.push_back({"boundaries out of order", Resealed(order), "out of order"});
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(ParseSuperresWeights(c.bytes, error)) << c.what;
        // The reason is checked too, since a file refused by an earlier check would leave the one
        // meant here untested.
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    }
    std::string error;
    // The unchanged file must be accepted, which shows that the refusals above come from the
    // damage and not from the random weights.
    EXPECT_TRUE(ParseSuperresWeights(good, error)) << error;
}

}  // namespace
