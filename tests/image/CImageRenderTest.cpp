// CImage::Render: its argument rules (defaults, offsets, enlargement, the
// clamped source origin, mirroring by a negative source extent), what an
// empty image leaves alone, and the halftone mode it leaves on the target.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "image/CImage.h"
#include "platform/gdi/Gdi.h"

namespace {

// Drawing tests render a picture of random pixels into a Target filled with this byte, and
// ExpectDrawn then walks the whole target: inside the expected rectangle a pixel must equal the
// source pixel named by a map, outside it every byte must still be this one. A draw that misses
// its place or spills over an edge fails either way.
constexpr std::uint8_t kBackground = 0x5A;

// A W x H picture of random pixels.
void FillRandom(CImage& image, unsigned seed) {
    std::mt19937 random(seed);
    for (std::int32_t y = 0; y < image.Height(); ++y) {
        // Only the colour bytes are filled; at width 13 that is 39 bytes of a 40-byte row, and the
        // padding byte keeps its value.
        for (std::int32_t i = 0; i < 3 * image.Width(); ++i) {
            image.Pointer()[std::size_t(y) * image.Stride() + i] = std::uint8_t(random() >> 24);
        }
    }
}

// Steps by Stride, not by 3 x width, because rows are padded: in a picture 13 wide, pixel (2, 1)
// starts at byte 40 + 6 = 46. Nothing checks x and y, so they must lie inside the image.
const std::uint8_t* PixelOf(const CImage& image, int x, int y) {
    return image.Pointer() + std::size_t(y) * image.Stride() + 3 * std::size_t(x);
}

struct Target {
    CImage image;
    Target(int w, int h) {
        // EXPECT rather than ASSERT, since a fatal assertion returns from its function and gtest
        // does not allow that in a constructor.
        EXPECT_TRUE(image.CreateNewImage(w, h));
        std::memset(image.Pointer(), kBackground, std::size_t(image.Stride()) * h);
    }
};

// Expects target(x, y) == source(map(x, y)) inside `rect` and the background
// everywhere else. `map` returns the source pixel for a target pixel.
template <typename Map>
void ExpectDrawn(const CImage& target, int left, int top, int width, int height, const CImage& source, Map map) {
    // An empty rectangle makes `inside` false everywhere, so passing width and height 0 asserts
    // that the whole target is still background, and `map` is never called. A mismatch ends this
    // function only; the calling test goes on.
    for (int y = 0; y < target.Height(); ++y) {
        for (int x = 0; x < target.Width(); ++x) {
            const bool inside = x >= left && x < left + width && y >= top && y < top + height;
            const std::uint8_t* got = PixelOf(target, x, y);
            for (int c = 0; c < 3; ++c) {
                if (inside) {
                    const auto [sx, sy] = map(x, y);
                    ASSERT_EQ(got[c], PixelOf(source, sx, sy)[c]) << "at " << x << "," << y;
                } else {
                    ASSERT_EQ(got[c], kBackground) << "outside, at " << x << "," << y;
                }
            }
        }
    }
}

class RenderTest : public ::testing::Test {
protected:
    // Runs before each test, so every test gets a fresh source with the same pixels; if the
    // creation fails, the test body is skipped.
    void SetUp() override {
        ASSERT_TRUE(source.CreateNewImage(kWidth, kHeight));
        FillRandom(source, 1);
    }
    static constexpr int kWidth = 13, kHeight = 7;
    CImage source;
};

TEST_F(RenderTest, DefaultsDrawTheWholeImageAtItsNaturalSizeTopLeft) {
    Target target(30, 20);
    EXPECT_TRUE(source.Render(target.image.Hdc()));
    ExpectDrawn(target.image, 0, 0, kWidth, kHeight, source, [](int x, int y) { return std::pair{x, y}; });
}

TEST_F(RenderTest, DestinationOffsetMovesTheTopLeftPixel) {
    Target target(30, 30);
    EXPECT_TRUE(source.Render(target.image.Hdc(), 10, 20));
    // The map undoes the offset: target (10, 20) reads source (0, 0), and the last drawn pixel
    // (22, 26) reads (12, 6).
    ExpectDrawn(target.image, 10, 20, kWidth, kHeight, source, [](int x, int y) { return std::pair{x - 10, y - 20}; });
}

TEST_F(RenderTest, DoubleSizeEnlargesEveryPixelToATwoByTwoBlock) {
    Target target(2 * kWidth + 3, 2 * kHeight + 3);
    EXPECT_TRUE(source.Render(target.image.Hdc(), 0, 0, 2 * kWidth, 2 * kHeight));
    // Each target pixel's footprint lies inside one source pixel.
    ExpectDrawn(target.image, 0, 0, 2 * kWidth, 2 * kHeight, source, [](int x, int y) {
        // Integer division pairs the pixels: target columns 4 and 5 both read source column 2.
        return std::pair{x / 2, y / 2};
    });
}

TEST_F(RenderTest, NegativeSourceOriginIsClampedToZero) {
    Target clamped(20, 10), plain(20, 10);
    // A destination extent of 0 stands for the natural size, so only the source origin differs
    // from the plain call below.
    EXPECT_TRUE(source.Render(clamped.image.Hdc(), 0, 0, 0, 0, -5, -3));
    EXPECT_TRUE(source.Render(plain.image.Hdc()));
    // A row of 20 pixels is exactly 60 bytes, without padding, so this compares pixels and nothing
    // else. Equality alone would also hold if both draws were wrong in the same way, hence the
    // check against the source after it.
    EXPECT_EQ(std::memcmp(clamped.image.Pointer(), plain.image.Pointer(), std::size_t(plain.image.Stride()) * 10), 0);
    ExpectDrawn(clamped.image, 0, 0, kWidth, kHeight, source, [](int x, int y) { return std::pair{x, y}; });
}

TEST_F(RenderTest, NegativeSourceHeightDrawsUpsideDownAboveDestY) {
    // The rectangle runs from DestY towards smaller y: rows DestY - Height .. DestY - 1.
    Target target(20, 10);
    // With the source height negative and the destination height defaulted, DestY = 7 puts the
    // picture on rows 0 to 6, and target row 0 shows source row 6.
    EXPECT_TRUE(source.Render(target.image.Hdc(), 0, kHeight, 0, 0, 0, 0, 0, -kHeight));
    ExpectDrawn(target.image, 0, 0, kWidth, kHeight, source, [](int x, int y) {
        return std::pair{x, kHeight - 1 - y};
    });

    Target above(20, 10);  // from DestY 0 the whole picture lies above the bitmap
    // The result is still true although rows -7 to -1 all miss the bitmap: being clipped away
    // entirely does not count as failure.
    EXPECT_TRUE(source.Render(above.image.Hdc(), 0, 0, 0, 0, 0, 0, 0, -kHeight));
    ExpectDrawn(above.image, 0, 0, 0, 0, source, [](int x, int y) { return std::pair{x, y}; });
}

TEST_F(RenderTest, NegativeExtentsMirrorOnlyWhenTheirSignsDiffer) {
    Target mirrored(20, 10);
    // The mirrored picture extends left from DestX, so DestX = 13 is what places it on columns 0
    // to 12; column 0 then shows source column 12.
    EXPECT_TRUE(source.Render(mirrored.image.Hdc(), kWidth, 0, 0, 0, 0, 0, -kWidth, 0));
    ExpectDrawn(mirrored.image, 0, 0, kWidth, kHeight, source, [](int x, int y) {
        return std::pair{kWidth - 1 - x, y};
    });

    // Both negative: Render makes both positive, no mirror.
    Target both(20, 10);
    // DestX is 0 here, not kWidth: once both widths are positive the picture runs to the right
    // again and fills columns 0 to 12.
    EXPECT_TRUE(source.Render(both.image.Hdc(), 0, 0, -kWidth, 0, 0, 0, -kWidth, 0));
    ExpectDrawn(both.image, 0, 0, kWidth, kHeight, source, [](int x, int y) { return std::pair{x, y}; });

    // A negative destination width alone goes to the stretch unchanged and mirrors there.
    Target destOnly(20, 10);
    EXPECT_TRUE(source.Render(destOnly.image.Hdc(), kWidth, 0, -kWidth, 0));
    ExpectDrawn(destOnly.image, 0, 0, kWidth, kHeight, source, [](int x, int y) {
        return std::pair{kWidth - 1 - x, y};
    });
}

TEST_F(RenderTest, SourceExtentBeyondTheImageAveragesOnlyThePartInside) {
    // Columns 10..12 exist, 13..15 do not: target pixels mapping to 13..15
    // stay unchanged, the rest are 1:1 copies.
    Target target(10, 10);
    // Both extents are 6, which keeps the scale at 1:1. If the source extent were cut to the 3
    // existing columns without cutting the destination too, those columns would be spread over 6.
    EXPECT_TRUE(source.Render(target.image.Hdc(), 0, 0, 6, kHeight, 10, 0, 6, kHeight));
    ExpectDrawn(target.image, 0, 0, 3, kHeight, source, [](int x, int y) { return std::pair{x + 10, y}; });
}

TEST_F(RenderTest, EmptyImageDrawsNothingAndLeavesTheTargetAlone) {
    Target target(5, 5);
    // A successful Render leaves HALFTONE behind, so starting from another mode makes even a mode
    // change without a draw visible at the end.
    platform::SetStretchBltMode(target.image.Hdc(), platform::COLORONCOLOR);
    CImage empty;
    CImage disposed;
    ASSERT_TRUE(disposed.CreateNewImage(4, 4));
    disposed.DisposeResource();
    for (const CImage* image : {&empty, &disposed}) {
        std::vector<std::string> calls;
        // The observer holds a reference to `calls`, which dies with this loop pass, so it must be
        // removed before then. The check on Render in between is an EXPECT because a fatal one
        // would return with the observer still installed.
        platform::testing::SetCallObserver(
            [&](std::string_view call, platform::HANDLE_VALUE) { calls.emplace_back(call); });
        EXPECT_FALSE(image->Render(target.image.Hdc(), 0, 0, 5, 5));
        platform::testing::SetCallObserver({});
        EXPECT_TRUE(calls.empty()) << "the destination context is not touched";
    }
    EXPECT_EQ(platform::GetStretchBltMode(target.image.Hdc()), platform::COLORONCOLOR);
    ExpectDrawn(target.image, 0, 0, 0, 0, source, [](int x, int y) { return std::pair{x, y}; });
}

TEST_F(RenderTest, LeavesHalftoneModeSetOnTheDestination) {
    Target target(20, 10);
    // Starting from a different mode proves that the HALFTONE read back was set by Render.
    platform::SetStretchBltMode(target.image.Hdc(), platform::COLORONCOLOR);
    EXPECT_TRUE(source.Render(target.image.Hdc(), 0, 0, 7, 3));
    EXPECT_EQ(platform::GetStretchBltMode(target.image.Hdc()), platform::HALFTONE);
}

TEST_F(RenderTest, ReportsWhetherTheStretchRan) {
    EXPECT_TRUE(source.Render(platform::GetDC(0))) << "the screen accepts a draw";
    // GetDC takes 0 to mean the screen, but a context of 0 is not an alias for it and the draw is
    // refused.
    EXPECT_FALSE(source.Render(0)) << "no context";
    EXPECT_FALSE(source.Render(123456789)) << "unknown context";
}

}  // namespace
