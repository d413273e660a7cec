// The contract of ResizeImage: sizes, failures, methods without pixels of
// their own, the halftone method's call, ownership and the thread setting.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/PixelMemory.h"
#include "platform/parallel/Parallel.h"
#include "resize/ImageResize.h"
#include "resize/RowSchedule.h"
#include "support/GreyImages.h"
#include "support/ReferenceResize.h"

namespace {

// Calls ResizeImage on real CImage objects and compares sizes, pointers, handles and complete
// pixel memory, padding included. Sources are filled from a seed, so they repeat from run to run.
// Expected pixels come from the reference functions for nearest and bilinear, and from
// CImage::Render for halftone. Thread settings and the fill of uncleared memory are global, so
// tests that change them set them back. Counts of live contexts and bitmaps are compared with
// values taken after the source has been made.
std::unique_ptr<CImage> RandomImage(std::int32_t width, std::int32_t height, unsigned seed) {
    auto image = std::make_unique<CImage>();
    EXPECT_TRUE(image->CreateNewImage(width, height));
    std::mt19937 random(seed);
    for (std::int32_t i = 0; i < image->Stride() * height; ++i) image->Pointer()[i] = std::uint8_t(random());
    return image;
}

// Returns a copy, so a snapshot taken before a call can later show whether the source was changed.
// An image of height zero gives an empty vector.
std::vector<std::uint8_t> BytesOf(const CImage& image) {
    return {image.Pointer(), image.Pointer() + std::size_t(image.Stride()) * std::size_t(image.Height())};
}

// The three known methods plus one number just above and one just below them, so that the rules on
// sizes, failures and ownership are also checked for methods that draw nothing.
const std::int32_t kAllMethods[] = {kResizeNearest, kResizeHalftone, kResizeBilinear, 3, -1};

TEST(ResizeImage, SidesOfZeroOrLessGiveAnEmptyImageAndLeaveTheSourceAlone) {
    auto source = RandomImage(5, 4, 1);
    const auto before = BytesOf(*source);
    const auto pointer = source->Pointer();
    const auto hdc = source->Hdc();
    // One bad side is enough: for {5, -3} the result's width is 0 as well, not 5.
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
    // The same pointer and context show that the source was not rebuilt, which equal bytes alone
    // would not prove.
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
        // All bytes must be zero here, so a method that draws nothing needs a cleared target.
        EXPECT_EQ(BytesOf(*result), std::vector<std::uint8_t>(std::size_t(result->Stride()) * 9, 0));
    }
}

TEST(ResizeImage, ASourceWithoutPixelsGivesTheRequestedSizeUndrawn) {
    CImage neverCreated;
    CImage released;
    ASSERT_TRUE(released.CreateNewImage(4, 3));
    // After this the image has been created once but no longer has pixels; it has to behave just
    // like one that was never created. For the known methods this means returning before they read
    // the source.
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
    const int contexts = platform::LiveDeviceContexts();
    const int bitmaps = platform::LiveBitmaps();
    for (std::int32_t method : kAllMethods) {
        // The failure applies to one creation, so it is armed again for each method, and the
        // source is made beforehand to stay out of its reach.
        platform::testing::FailNextCreateDIBSection();
        auto result = ResizeImage(*source, 8, 8, method);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->Width(), 0);
        EXPECT_EQ(result->Pointer(), nullptr);
    }
    // Checking contexts as well as bitmaps catches a context that was made for the new image and
    // kept after its bitmap failed.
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
        // The result of the previous round has already been destroyed at the end of its loop body,
        // so the count is one above the start in each round and does not grow.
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
    // These cover doubling, shrinking, an unchanged size, and a target that shrinks one side while
    // it stretches the other.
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
    // From 301 by 203 these are eight times the size, double, about an eighth, unchanged, and one
    // that widens while it flattens. A row of 301 pixels takes 903 bytes, which is not a multiple
    // of four, so DIB rows of that width carry padding.
    const std::pair<std::int32_t, std::int32_t> sizes[] = {{2408, 1624}, {602, 406}, {38, 25}, {301, 203}, {1000, 7}};
    for (auto [width, height] : sizes) {
        for (std::int32_t method : {kResizeNearest, kResizeBilinear}) {
            CImage expected;
            // CreateNewImage clears the memory, so the expected padding starts at zero before the
            // reference draws.
            ASSERT_TRUE(expected.CreateNewImage(width, height));
            const reference::Buffer from{source->Pointer(), 301, 203, source->Stride()};
            const reference::MutableBuffer to{expected.Pointer(), width, height, expected.Stride()};
            method == kResizeNearest ? reference::Nearest(from, to) : reference::Bilinear(from, to);
            for (int threads : {1, 4, 15}) {
                ImageResize::SetThreadCount(threads);
                auto result = ResizeImage(*source, width, height, method);
                EXPECT_EQ(BytesOf(*result), BytesOf(expected))
                    << width << "x" << height << " method " << method << " threads " << threads;
            }
        }
    }
    ImageResize::SetThreadCount(0);
}

// Sides whose products (x * SW, (SW - 1) * x) leave 32 bits: the mappings
// are still the exact quotients.
TEST(ResizeImage, WideAndTallTargetsUseExactMappings) {
    const std::pair<std::int32_t, std::int32_t> sources[] = {{20000, 2}, {2, 20000}};
    for (auto [width, height] : sources) {
        auto source = RandomImage(width, height, 7);
        // 20000 * 8 gives 160000 columns, and for the last one x * SW is 159999 * 20000 =
        // 3199980000, above the signed 32-bit limit of 2147483647. The second source does the same
        // for rows.
        const std::int32_t targetWidth = width * 8, targetHeight = height * 8;
        for (std::int32_t method : {kResizeNearest, kResizeBilinear}) {
            auto result = ResizeImage(*source, targetWidth, targetHeight, method);
            ASSERT_EQ(result->Width(), targetWidth);
            CImage expected;
            ASSERT_TRUE(expected.CreateNewImage(targetWidth, targetHeight));
            const reference::Buffer from{source->Pointer(), width, height, source->Stride()};
            const reference::MutableBuffer to{expected.Pointer(), targetWidth, targetHeight, expected.Stride()};
            method == kResizeNearest ? reference::Nearest(from, to) : reference::Bilinear(from, to);
            EXPECT_TRUE(BytesOf(*result) == BytesOf(expected)) << width << "x" << height << " method " << method;
        }
    }
}

// The target of a method is made without clearing its pixels first. Made
// over memory holding a marker instead, every method still gives what it
// draws onto a cleared target, padding included: it writes every pixel, and
// the padding is zero. Sizes with and without padding, small (heap) and
// large (mapped, kept for reuse) targets, one and several threads.
TEST(ResizeImage, EveryMethodWritesEveryPixelOfAnUnclearedTarget) {
    struct Case {
        std::int32_t sourceWidth, sourceHeight, width, height;
    };
    // Rows of 701 pixels take 2103 bytes and need one byte of padding to reach a multiple of four;
    // rows of 700 take 2100 and need none.
    std::vector<Case> cases = {{1, 1, 1, 1},         {1, 1, 5, 3},        {7, 5, 1, 1},       {13, 11, 26, 22},
                               {13, 11, 5, 4},       {9, 9, 31, 2},       {300, 200, 37, 29}, {301, 203, 701, 500},
                               {301, 203, 700, 501}, {640, 480, 161, 121}};
    std::mt19937 random(11);
    for (int i = 0; i < 40; ++i) {
        auto side = [&] { return std::int32_t(1 + random() % 90); };
        // Braces evaluate their elements from left to right, so the four draws always fill the
        // fields in the same order and the cases repeat.
        cases.push_back({side(), side(), side(), side()});
    }
    for (const Case& c : cases) {
        auto source = RandomImage(c.sourceWidth, c.sourceHeight, unsigned(c.width));
        for (std::int32_t method : {kResizeNearest, kResizeHalftone, kResizeBilinear}) {
            // Made while no marker is set and cleared on creation, so it shows what the method
            // gives on zeroed memory.
            CImage expected;
            ASSERT_TRUE(expected.CreateNewImage(c.width, c.height));
            const reference::Buffer from{source->Pointer(), c.sourceWidth, c.sourceHeight, source->Stride()};
            const reference::MutableBuffer to{expected.Pointer(), c.width, c.height, expected.Stride()};
            if (method == kResizeNearest) reference::Nearest(from, to);
            if (method == kResizeBilinear) reference::Bilinear(from, to);
            if (method == kResizeHalftone) source->Render(expected.Hdc(), 0, 0, c.width, c.height);
            // A skipped byte goes unnoticed if its correct value happens to equal the marker. It
            // cannot equal both, so the second marker exposes it.
            for (int marker : {0xCD, 0xFF}) {
                for (int threads : {1, 7}) {
                    ImageResize::SetThreadCount(threads);
                    // Sixty-four bytes per thread lets small targets be divided among the seven
                    // threads too, so gaps at the borders between bands would be seen.
                    ImageResize::testing::SetBytesPerThread(threads > 1 ? 64 : 0);
                    platform::testing::SetUndefinedFill(marker);
                    auto result = ResizeImage(*source, c.width, c.height, method);
                    // The marker is switched off before the assertion, which leaves the test when
                    // it fails; otherwise later images would still be filled with it.
                    platform::testing::SetUndefinedFill(-1);
                    ASSERT_TRUE(BytesOf(*result) == BytesOf(expected))
                        << c.sourceWidth << "x" << c.sourceHeight << " -> " << c.width << "x" << c.height << " method "
                        << method << " marker " << marker << " threads " << threads;
                }
            }
        }
    }
    ImageResize::SetThreadCount(0);
    ImageResize::testing::SetBytesPerThread(0);
}

// The memory of a result, kept for reuse when the result ends, still comes
// back cleared to a new image of the same size.
TEST(ResizeImage, ANewImageIsClearedEvenWhereAResultHasBeen) {
    auto source = RandomImage(301, 203, 12);
    for (std::int32_t method : {kResizeNearest, kResizeHalftone, kResizeBilinear}) {
        std::uint8_t* used = nullptr;
        {
            // The inner scope ends the result before the new image is made, since its memory can
            // only be reused once it has been given back. The address kept in used is compared
            // later and not read through.
            auto result = ResizeImage(*source, 903, 609, method);
            used = result->Pointer();
        }
        CImage image;
        ASSERT_TRUE(image.CreateNewImage(903, 609));
        // Reuse is checked first because zeros in different memory would say nothing about
        // clearing what the result left behind.
        EXPECT_EQ(image.Pointer(), used) << "the result's memory was not reused";
        EXPECT_TRUE(BytesOf(image) == std::vector<std::uint8_t>(std::size_t(image.Stride()) * 609, 0)) << method;
    }
}

TEST(ImageResizeThreads, ZeroMeansAllCoresAndTheSettingReachesEveryParallelLoop) {
    ImageResize::SetThreadCount(3);
    EXPECT_EQ(ImageResize::ThreadCount(), 3);
    EXPECT_EQ(platform::ThreadLimit(), 3);
    // Requests beyond any use are held to the limit.
    ImageResize::SetThreadCount(100000);
    EXPECT_EQ(ImageResize::ThreadCount(), ImageResize::kMaxThreadCount);
    ImageResize::SetThreadCount(0);
    // ThreadCount reports the number in effect, so after a request of 0 it returns the core count
    // and not 0. The same call also leaves the default in place for the tests that follow.
    EXPECT_EQ(ImageResize::ThreadCount(), platform::CoreCount());
    EXPECT_EQ(platform::ThreadLimit(), platform::CoreCount());
}

}  // namespace
