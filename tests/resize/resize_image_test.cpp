// The contract of ResizeImage: sizes, failures, methods without pixels of
// their own, the halftone method's call, ownership and the thread setting.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/gdi.h"
#include "platform/parallel.h"
#include "reference_resize.h"
#include "resize/ImageResize.h"
#include "test_images.h"

namespace {

// Fills the whole buffer, row padding included, from a generator seeded by the caller, so the same
// size and seed give the same bytes on every run. The creation check is an EXPECT because gtest's
// ASSERT macros cannot be used in a function that returns a value.
std::unique_ptr<CImage> RandomImage(std::int32_t width, std::int32_t height, unsigned seed) {
    auto image = std::make_unique<CImage>();
    EXPECT_TRUE(image->CreateNewImage(width, height));
    std::mt19937 random(seed);
    for (std::int32_t i = 0; i < image->Stride() * height; ++i) image->Pointer()[i] = std::uint8_t(random());
    return image;
}

// Copies Stride() times Height() bytes, so a comparison of two results covers the row padding as
// well as the pixels. The copy is independent of the image and can serve as a snapshot. An image
// of height 0 gives an empty vector.
std::vector<std::uint8_t> BytesOf(const CImage& image) {
    return {image.Pointer(), image.Pointer() + std::size_t(image.Stride()) * std::size_t(image.Height())};
}

// The three named methods and two numbers that the tests below expect to draw nothing. The failure
// and ownership rules are checked for all five.
const std::int32_t kAllMethods[] = {kResizeNearest, kResizeHalftone, kResizeBilinear, 3, -1};

TEST(ResizeImage, SidesOfZeroOrLessGiveAnEmptyImageAndLeaveTheSourceAlone) {
    auto source = RandomImage(5, 4, 1);
    // The bytes, the pointer and the device context are all kept, since a source whose bitmap was
    // replaced by an identical copy would pass a check of the bytes alone.
    const auto before = BytesOf(*source);
    const auto pointer = source->Pointer();
    const auto hdc = source->Hdc();
    // Either side alone is enough to make the result empty: {5, -3} has a valid width and {-1, 5}
    // a valid height.
    const std::pair<std::int32_t, std::int32_t> sizes[] = {{0, 5}, {5, 0}, {-1, 5}, {5, -3}, {0, 0}};
    for (auto [width, height] : sizes) {
        for (std::int32_t method : kAllMethods) {
            auto result = ResizeImage(*source, width, height, method);
            ASSERT_NE(result, nullptr);
            EXPECT_EQ(result->Width(), 0);
            EXPECT_EQ(result->Height(), 0);
            EXPECT_EQ(result->Pointer(), nullptr);
            EXPECT_EQ(result->Handle(), 0u);
        }
    }
    EXPECT_EQ(source->Width(), 5);
    EXPECT_EQ(source->Height(), 4);
    EXPECT_EQ(source->Pointer(), pointer);
    EXPECT_EQ(source->Hdc(), hdc);
    EXPECT_EQ(BytesOf(*source), before);
}

TEST(ResizeImage, UnknownMethodsGiveTheRequestedSizeWithPixelsUntouched) {
    auto source = RandomImage(6, 5, 2);
    for (std::int32_t method : {3, -1, 1000}) {
        auto result = ResizeImage(*source, 7, 9, method);
        ASSERT_EQ(result->Width(), 7);
        ASSERT_EQ(result->Height(), 9);
        // A new image starts as zeros, so "untouched" means that all Stride() * 9 bytes are still
        // 0. The source is random, so pixels copied from it would show.
        EXPECT_EQ(BytesOf(*result), std::vector<std::uint8_t>(std::size_t(result->Stride()) * 9, 0));
    }
}

TEST(ResizeImage, ASourceWithoutPixelsGivesTheRequestedSizeUndrawn) {
    // Two ways to have no pixels: an image that never had a bitmap, and one whose bitmap was
    // released after use. Both must still give a 7x5 result of zeros.
    CImage neverCreated;
    CImage released;
    ASSERT_TRUE(released.CreateNewImage(4, 3));
    released.DisposeResource();
    for (const CImage* source : {&neverCreated, &released}) {
        for (std::int32_t method : kAllMethods) {
            auto result = ResizeImage(*source, 7, 5, method);
            ASSERT_EQ(result->Width(), 7) << method;
            ASSERT_EQ(result->Height(), 5) << method;
            EXPECT_EQ(BytesOf(*result), std::vector<std::uint8_t>(std::size_t(result->Stride()) * 5, 0)) << method;
        }
    }
}

TEST(ResizeImage, FailedBitmapCreationGivesAnEmptyImageAndLeaksNothing) {
    auto source = RandomImage(4, 4, 3);
    // Counted after the source exists, so its own context and bitmap belong to the baseline. Each
    // result dies at the end of its loop pass, and the counts must then be back at these values.
    const int contexts = platform::LiveDeviceContexts();
    const int bitmaps = platform::LiveBitmaps();
    for (std::int32_t method : kAllMethods) {
        // Set again for each method, and after the source was created, so that the creation that
        // fails is the one inside ResizeImage.
        platform::testing::FailNextCreateDIBSection();
        auto result = ResizeImage(*source, 8, 8, method);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->Width(), 0);
        EXPECT_EQ(result->Pointer(), nullptr);
    }
    EXPECT_EQ(platform::LiveDeviceContexts(), contexts);
    EXPECT_EQ(platform::LiveBitmaps(), bitmaps);
}

TEST(ResizeImage, ResultsOwnTheirMemoryAndReleaseItAtTheirEnd) {
    auto source = RandomImage(9, 7, 4);
    const auto before = BytesOf(*source);
    const int contexts = platform::LiveDeviceContexts();
    const int bitmaps = platform::LiveBitmaps();
    for (std::int32_t method : kAllMethods) {
        auto result = ResizeImage(*source, 20, 3, method);
        EXPECT_NE(result->Pointer(), source->Pointer());
        EXPECT_NE(result->Hdc(), source->Hdc());
        // Exactly one more bitmap while the result lives: the previous pass's result is already
        // gone, and no helper bitmap may outlast the call.
        EXPECT_EQ(platform::LiveBitmaps(), bitmaps + 1);
    }
    EXPECT_EQ(platform::LiveDeviceContexts(), contexts);
    EXPECT_EQ(platform::LiveBitmaps(), bitmaps);
    EXPECT_EQ(BytesOf(*source), before);
}

// Method 1 is the halftone stretch of the whole source onto the whole target,
// exactly what Render draws when asked for that.
TEST(ResizeImage, HalftoneIsTheWholeSourceRenderedOntoTheWholeTarget) {
    auto source = RandomImage(13, 11, 5);
    // Doubled, shrunk, unchanged, and 1x30, which shrinks the width while it stretches the height.
    const std::pair<std::int32_t, std::int32_t> sizes[] = {{26, 22}, {5, 4}, {13, 11}, {1, 30}};
    for (auto [width, height] : sizes) {
        auto result = ResizeImage(*source, width, height, kResizeHalftone);
        CImage expected;
        ASSERT_TRUE(expected.CreateNewImage(width, height));
        source->Render(expected.Hdc(), 0, 0, width, height, 0, 0, 13, 11);
        EXPECT_EQ(BytesOf(*result), BytesOf(expected)) << width << "x" << height;
    }
}

// Through ResizeImage, with real CImage strides: the whole result, padding
// included, equals the reference whatever the thread count.
TEST(ResizeImage, ComputedMethodsMatchTheReferenceForAnyThreadCount) {
    auto source = RandomImage(301, 203, 6);
    // Eight times (301 * 8 = 2408), twice, about an eighth (301 / 8 = 37.6, so 38), the same size,
    // and 1000x7, which grows one side and shrinks the other.
    const std::pair<std::int32_t, std::int32_t> sizes[] = {{2408, 1624}, {602, 406}, {38, 25}, {301, 203}, {1000, 7}};
    for (auto [width, height] : sizes) {
        for (std::int32_t method : {kResizeNearest, kResizeBilinear}) {
            CImage expected;
            ASSERT_TRUE(expected.CreateNewImage(width, height));
            const reference::Buffer from{source->Pointer(), 301, 203, source->Stride()};
            const reference::MutableBuffer to{expected.Pointer(), width, height, expected.Stride()};
            // The reference is drawn once for each size and method, then compared with the results
            // for all three thread counts.
            method == kResizeNearest ? reference::Nearest(from, to) : reference::Bilinear(from, to);
            for (int threads : {1, 4, 15}) {
                ImageResize::SetThreadCount(threads);
                auto result = ResizeImage(*source, width, height, method);
                EXPECT_EQ(BytesOf(*result), BytesOf(expected))
                    << width << "x" << height << " method " << method << " threads " << threads;
            }
        }
    }
    // The thread count outlives the test, so it is put back to 0, meaning all cores, for the tests
    // that follow.
    ImageResize::SetThreadCount(0);
}

// Sides whose products (x * SW, (SW - 1) * x) leave 32 bits: the mappings
// are still the exact quotients.
TEST(ResizeImage, WideAndTallTargetsUseExactMappings) {
    // With a side of 20000 the target side is 160000. The last x is 159999, and 159999 * 20000 =
    // 3199980000 is above the signed 32-bit limit of 2147483647. The second source does the same
    // for the rows.
    const std::pair<std::int32_t, std::int32_t> sources[] = {{20000, 2}, {2, 20000}};
    for (auto [width, height] : sources) {
        auto source = RandomImage(width, height, 7);
        const std::int32_t targetWidth = width * 8, targetHeight = height * 8;
        for (std::int32_t method : {kResizeNearest, kResizeBilinear}) {
            auto result = ResizeImage(*source, targetWidth, targetHeight, method);
            ASSERT_EQ(result->Width(), targetWidth);
            CImage expected;
            ASSERT_TRUE(expected.CreateNewImage(targetWidth, targetHeight));
            const reference::Buffer from{source->Pointer(), width, height, source->Stride()};
            const reference::MutableBuffer to{expected.Pointer(), targetWidth, targetHeight, expected.Stride()};
            method == kResizeNearest ? reference::Nearest(from, to) : reference::Bilinear(from, to);
            // Compared inside EXPECT_TRUE, so a failure prints the size and method rather than
            // bytes of two large buffers.
            EXPECT_TRUE(BytesOf(*result) == BytesOf(expected)) << width << "x" << height << " method " << method;
        }
    }
}

TEST(ImageResizeThreads, ZeroMeansAllCoresAndTheSettingReachesEveryParallelLoop) {
    ImageResize::SetThreadCount(3);
    EXPECT_EQ(ImageResize::ThreadCount(), 3);
    EXPECT_EQ(platform::ThreadLimit(), 3);
    // Requests beyond any use are held to the limit.
    ImageResize::SetThreadCount(100000);
    EXPECT_EQ(ImageResize::ThreadCount(), ImageResize::kMaxThreadCount);
    // Zero is a request and not a count that is reported back: ThreadCount() then gives the number
    // of cores. It also leaves the default in place for later tests.
    ImageResize::SetThreadCount(0);
    EXPECT_EQ(ImageResize::ThreadCount(), platform::CoreCount());
    EXPECT_EQ(platform::ThreadLimit(), platform::CoreCount());
}

}  // namespace
