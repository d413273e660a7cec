// The platform picture objects on their own: size limits, where Render puts
// pixels for each kind of source and destination rectangle, transparency,
// the two TurboJPEG draw paths, and the structure walks run on every prefix
// of a file.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>

#include "image/CImage.h"
#include "platform/gdi/BitmapSize.h"
#include "platform/picture/JpegStructure.h"
#include "platform/picture/Picture.h"
#include "platform/picture/PictureStructure.h"
#include "platform/picture/RasterPicture.h"
#include "support/ImagePixels.h"
#include "support/PictureFixtures.h"

using namespace fixtures;
using platform::PixelsToHimetric;

namespace {

// The extents are 64-bit so that a case such as 2^40 reaches the check whole instead of being cut
// to 32 bits first.
struct SizeCase {
    std::int64_t width, height;
    bool fits;
};

// Two limits are in play. Stride times height must fit a signed 32-bit number: 6000 pixels give a
// stride of 18000, and row 119305 brings the total to 2147490000, past 2147483647. Each extent in
// HIMETRIC must fit too: 81164736 x 2540 / 96 is 2147483640, and one pixel more goes over. That
// second limit alone refuses 1 x 81164737, whose bytes would fit.
TEST(PictureSize, OnlyPicturesABitmapCanHoldAreAccepted) {
    const SizeCase cases[] = {
        {1, 1, true},
        {6000, 119304, true},  // Stride 18000 x 119304 = 2147472000
        {6000, 119305, false},
        {26754, 26754, true},   // 2147383056 bytes
        {26755, 26755, false},  // 2147570340 bytes
        {81164736, 1, true},    // the widest whose HIMETRIC width fits 32 bits
        {81164737, 1, false},
        {1, 81164737, false},
        {715827882, 1, false},  // Stride 2^31
        {100000, 100000, false},
        {0, 10, false},
        {10, 0, false},
        {-5, 10, false},
        {std::int64_t(1) << 40, 1, false},
    };
    // EXPECT rather than ASSERT lets the remaining sizes run after a failure, so one run shows
    // every wrong limit.
    for (const SizeCase& c : cases) {
        if (c.fits) {
            EXPECT_NO_THROW(platform::CheckPictureSize(c.width, c.height)) << c.width << " x " << c.height;
        } else {
            EXPECT_THROW(platform::CheckPictureSize(c.width, c.height), platform::PictureError)
                << c.width << " x " << c.height;
        }
    }
}

// One value serves all three channels and the row padding, so an untouched byte looks the same
// wherever it lies in the buffer.
constexpr std::uint8_t kMarker = 0x55;
constexpr Rgb kMarkerPixel{kMarker, kMarker, kMarker};

// A 10 x 8 destination filled with the marker byte.
struct Destination {
    CImage image;
    Destination() {
        image.CreateNewImage(10, 8);
        // The fill covers Stride() bytes per row, not just the pixels, because the rectangle test
        // later looks for the marker in the padding as well.
        std::fill(image.Pointer(), image.Pointer() + image.Stride() * image.Height(), kMarker);
    }
};

// The destination is in pixels and the source in HIMETRIC, and the extents of both are signed.
// Source y counts up from the bottom edge, so an upright draw of the whole picture starts at ySrc
// = height and runs by -height.
struct RenderCase {
    const char* name;
    int x, y, cx, cy;
    int xSrc, ySrc, cxSrc, cySrc;  // HIMETRIC
    // Which source pixel lands on destination pixel (x, y); nullopt: untouched.
    std::function<std::optional<std::pair<int, int>>(int x, int y)> source;
};

TEST(PictureRender, PlacesSourcePixelsByBothRectangles) {
    const FixtureFolder folder;
    // Width and height differ so that a mix-up of the two axes shows in the result.
    constexpr int W = 4, H = 3;
    const auto picture = platform::LoadPicture(folder.Write("p.bmp", Bmp24(W, H, Pattern)));
    const int w = picture->Width(), h = picture->Height();
    // These two are ASSERTs because the source rectangles below are built from w and h; with wrong
    // values the pixel comparisons would mean nothing.
    ASSERT_EQ(w, PixelsToHimetric(W));
    ASSERT_EQ(h, PixelsToHimetric(H));
    using Source = std::optional<std::pair<int, int>>;
    // Tests source coordinates, not destination ones: each case first maps a destination pixel
    // back to the source and then asks whether such a pixel exists.
    auto inside = [](int x, int y) { return x >= 0 && x < W && y >= 0 && y < H; };
    const RenderCase cases[] = {
        {"upright at 2,3", 2, 3, W, H, 0, h, w, -h,
         [&](int x, int y) {
             return inside(x - 2, y - 3) ? Source({x - 2, y - 3}) : std::nullopt;
         }},
        {"clipped at -1,-2", -1, -2, W, H, 0, h, w, -h,
         [&](int x, int y) {
             // Destination (0, 0) takes source (1, 2). Of the 4 x 3 picture, just columns 1 to 3
             // of the last row remain visible, in destination row 0.
             return inside(x + 1, y + 2) ? Source({x + 1, y + 2}) : std::nullopt;
         }},
        {"clipped at 8,6", 8, 6, W, H, 0, h, w, -h,
         [&](int x, int y) {
             // The destination ends at column 9 and row 7, so the top left 2 x 2 source pixels are
             // what remains.
             return inside(x - 8, y - 6) ? Source({x - 8, y - 6}) : std::nullopt;
         }},
        {"positive source height: upside down", 0, 0, W, H, 0, 0, w, h,
         [&](int x, int y) {
             // Starting at source y 0 means starting at the bottom edge, so destination row 0
             // takes source row 2 and row 2 takes row 0.
             return inside(x, y) ? Source({x, H - 1 - y}) : std::nullopt;
         }},
        {"twice the size", 1, 1, 2 * W, 2 * H, 0, h, w, -h,
         [&](int x, int y) {
             // The x >= 1 and y >= 1 tests are needed because integer division rounds toward zero:
             // (0 - 1) / 2 is 0, which would count column 0 as covered. Destination columns 1 and
             // 2 take source column 0, and columns 7 and 8 take column 3.
             return inside((x - 1) / 2, (y - 1) / 2) && x >= 1 && y >= 1 ? Source({(x - 1) / 2, (y - 1) / 2})
                                                                         : std::nullopt;
         }},
        {"negative destination width mirrors", W, 0, -W, H, 0, h, w, -h,
         [&](int x, int y) {
             // The rectangle starts at x = 4 and runs left over columns 3 to 0, so destination
             // column 0 takes source column 3.
             return inside(x, y) ? Source({W - 1 - x, y}) : std::nullopt;
         }},
        {"negative source width mirrors", 0, 0, W, H, w, h, -w, -h,
         [&](int x, int y) {
             // Here the source runs from its right edge to the left, which gives the same mirror
             // image as a negative destination width.
             return inside(x, y) ? Source({W - 1 - x, y}) : std::nullopt;
         }},
        {"columns 1-2 of rows 1-2", 5, 5, 2, 2, PixelsToHimetric(1), PixelsToHimetric(2), PixelsToHimetric(2),
         -PixelsToHimetric(2),
         [&](int x, int y) {
             // The source y of two pixels counts from the bottom of three rows, so the top of the
             // rectangle lies one row below the picture's top. Destination (5, 5) therefore takes
             // source (1, 1).
             return x >= 5 && x < 7 && y >= 5 && y < 7 ? Source({x - 4, y - 4}) : std::nullopt;
         }},
        {"source rectangle beyond the picture", 0, 0, 2 * W, H, 0, h, 2 * w, -h,
         [&](int x, int y) {
             // Both widths are doubled, so the scale stays 1:1. Destination columns 4 to 7
             // correspond to nothing in the picture and must keep the marker rather than repeat
             // its last column.
             return inside(x, y) ? Source({x, y}) : std::nullopt;
         }},
        {"entirely outside the destination", 20, -10, W, H, 0, h, w, -h, [](int, int) { return Source(); }},
        {"empty destination", 0, 0, 0, H, 0, h, w, -h, [](int, int) { return Source(); }},
    };
    for (const RenderCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new destination for each case keeps pixels of an earlier draw from passing as the
        // result of this one.
        Destination dest;
        picture->Render(dest.image.Hdc(), c.x, c.y, c.cx, c.cy, c.xSrc, c.ySrc, c.cxSrc, c.cySrc, nullptr);
        for (int y = 0; y < dest.image.Height(); ++y) {
            for (int x = 0; x < dest.image.Width(); ++x) {
                const Source from = c.source(x, y);
                const Rgb expected = from ? Pattern(from->first, from->second) : kMarkerPixel;
                ASSERT_EQ(PixelAt(dest.image, x, y), expected) << "at " << x << "," << y;
            }
        }
        // Ten pixels take 30 bytes and the stride rounds up to 32, so bytes 30 and 31 of each row
        // are padding.
        for (int y = 0; y < dest.image.Height(); ++y)  // row padding is never written
            for (int i = 30; i < dest.image.Stride(); ++i)
                ASSERT_EQ(dest.image.Pointer()[y * dest.image.Stride() + i], kMarker);
    }
}

TEST(PictureRender, TransparentPixelsKeepTheDestinationAndPartialAlphaBlends) {
    const FixtureFolder folder;
    const std::vector<Rgb> palette = {{10, 20, 30}, {200, 100, 50}, {0, 255, 128}, {255, 255, 0}};
    // The two pixels use palette entries 1 and 3, and the last argument makes entry 3 transparent:
    // the second pixel must keep the marker instead of turning yellow.
    const auto gif = platform::LoadPicture(folder.Write("t.gif", Gif(2, 1, palette, {1, 3}, 3)));
    Destination dest;
    gif->Render(dest.image.Hdc(), 0, 0, 2, 1, 0, gif->Height(), gif->Width(), -gif->Height(), nullptr);
    EXPECT_EQ(PixelAt(dest.image, 0, 0), palette[1]);
    EXPECT_EQ(PixelAt(dest.image, 1, 0), kMarkerPixel);

    QImage translucent(3, 1, QImage::Format_ARGB32);
    // The fully transparent pixel has the same colour as the other two, so any trace of that
    // colour in the result means its alpha was ignored.
    translucent.setPixel(0, 0, qRgba(255, 0, 100, 0));
    translucent.setPixel(1, 0, qRgba(255, 0, 100, 128));
    translucent.setPixel(2, 0, qRgba(255, 0, 100, 255));
    const auto png = platform::LoadPicture(folder.Write("a.png", Png(translucent)));
    Destination over;
    png->Render(over.image.Hdc(), 0, 0, 3, 1, 0, png->Height(), png->Width(), -png->Height(), nullptr);
    // Adding 127 before dividing by 255 rounds to the nearest value. Over the marker, which is 85,
    // alpha 128 turns 255 into 170, 0 into 42 and 100 into 93. The expected bytes are exact, so a
    // blend that rounds in another way fails.
    auto blend = [](int source, int alpha) {
        return std::uint8_t((source * alpha + kMarker * (255 - alpha) + 127) / 255);
    };
    EXPECT_EQ(PixelAt(over.image, 0, 0), kMarkerPixel);
    EXPECT_EQ(PixelAt(over.image, 1, 0), (Rgb{blend(255, 128), blend(0, 128), blend(100, 128)}));
    EXPECT_EQ(PixelAt(over.image, 2, 0), (Rgb{255, 0, 100}));
}

TEST(PictureRender, RaisesForAContextWithoutABitmapAndPicturesAreCounted) {
    const FixtureFolder folder;
    const std::string path = folder.Write("p.bmp", Bmp24(2, 2, Pattern));
    // The count is compared with its value at the start, so pictures that are alive elsewhere in
    // the process do not disturb the test.
    const int before = platform::LivePictures();
    {
        const auto picture = platform::LoadPicture(path);
        EXPECT_EQ(platform::LivePictures(), before + 1);
        // This is a valid handle with no bitmap to draw into, a different case from the null
        // handle tried below.
        const platform::HDC screen = platform::GetDC(0);
        EXPECT_THROW(
            picture->Render(screen, 0, 0, 2, 2, 0, picture->Height(), picture->Width(), -picture->Height(), nullptr),
            platform::PictureError);
        platform::ReleaseDC(0, screen);
        EXPECT_THROW(
            picture->Render(0, 0, 0, 2, 2, 0, picture->Height(), picture->Width(), -picture->Height(), nullptr),
            platform::PictureError);
    }
    // The picture is gone at the end of the block above, so the count must be back, even after two
    // draws that threw.
    EXPECT_EQ(platform::LivePictures(), before);
}

// A 1:1 draw of the whole JPEG decodes straight into the bitmap; any other
// draw decodes into the picture's own buffer first. Both give the same bytes.
TEST(PictureRender, JpegDirectAndBufferedDecodesAgree) {
    const FixtureFolder folder;
    // Neither side is a multiple of the 8-pixel JPEG block, so the decoders must also cut off
    // partial blocks at the right and bottom. The red and green ramps end at 252 and stay within a
    // byte; the product reaches 1008 and needs the modulo.
    QImage photo(37, 29, QImage::Format_RGB32);
    for (int y = 0; y < 29; ++y)
        for (int x = 0; x < 37; ++x) photo.setPixel(x, y, qRgb(x * 7, y * 9, (x * y) % 256));
    const std::string path = folder.Write("p.jpg", Jpeg(photo, 85, false));
    CImage direct, buffered;
    ASSERT_TRUE(direct.LoadPictureFromFile(path));
    ASSERT_TRUE(buffered.CreateNewImage(40, 30));
    const auto picture = platform::LoadPicture(path);
    // One pixel off the bitmap's edge: no longer whole, so the buffered path.
    picture->Render(buffered.Hdc(), -1, 1, 37, 29, 0, picture->Height(), picture->Width(), -picture->Height(), nullptr);
    // Picture column 0 lands at x = -1 and is lost, so the comparison starts at column 1. The
    // shift down by one puts all 29 picture rows on bitmap rows 1 to 29.
    for (int y = 0; y + 1 < 30; ++y)
        for (int x = 1; x < 37; ++x) ASSERT_EQ(PixelAt(buffered, x - 1, y + 1), PixelAt(direct, x, y)) << x << "," << y;
    // Drawn whole again, the buffered picture still matches.
    CImage again;
    // The bitmap has exactly the picture's size, which makes the second draw a whole one on a
    // picture that has already been drawn in part.
    ASSERT_TRUE(again.CreateNewImage(37, 29));
    picture->Render(again.Hdc(), 0, 0, 37, 29, 0, picture->Height(), picture->Width(), -picture->Height(), nullptr);
    EXPECT_EQ(AllBytes(again), AllBytes(direct));
}

// The plain formula: each destination pixel over the source takes the source
// pixel 1:1 (blended by its alpha when it has one).
void ReferenceWholeCopy(std::vector<std::uint8_t>& dest, int destWidth, int destHeight, int destStride,
                        const std::vector<std::uint8_t>& source, int width, int height, int sourceStride, bool alpha,
                        int x0, int y0) {
    // Walking the destination instead of the source makes clipping a plain range test and leaves
    // pixels outside the picture, and the row padding, as they were.
    for (int y = 0; y < destHeight; ++y) {
        for (int x = 0; x < destWidth; ++x) {
            const int sx = x - x0, sy = y - y0;
            if (sx < 0 || sy < 0 || sx >= width || sy >= height) continue;
            const std::uint8_t* from = &source[std::size_t(sy) * sourceStride + std::size_t(sx) * (alpha ? 4 : 3)];
            std::uint8_t* to = &dest[std::size_t(y) * destStride + std::size_t(x) * 3];
            // Opaque sources need no branch of their own: with a = 255 the formula gives (from *
            // 255 + 127) / 255, which is exactly from, and with a = 0 it gives back the old
            // destination byte.
            const int a = alpha ? from[3] : 255;
            for (int c = 0; c < 3; ++c) to[c] = std::uint8_t((from[c] * a + to[c] * (255 - a) + 127) / 255);
        }
    }
}

// The fast whole-picture copy and the general sampler both match the plain
// formula, bit for bit, over random sizes, positions (clipped on any side)
// and both pixel layouts; the last sizes are large enough to run threaded.
TEST(PictureRender, FastCopyAndSamplerMatchThePlainFormulaOnRandomSizes) {
    // The fixed seed makes each run draw the same sizes and bytes, so a round number in a failure
    // message is enough to repeat it.
    std::mt19937 random(2024);
    for (int round = 0; round < 300; ++round) {
        // Rounds 296 to 299 are the large ones. As the layout alternates with the round, two of
        // them have alpha and two do not.
        const bool big = round >= 296;
        const int width = big ? 1100 + int(random() % 50) : 1 + int(random() % 40);
        const int height = big ? 1000 : 1 + int(random() % 30);
        const int destWidth = big ? 1200 : 1 + int(random() % 50);
        const int destHeight = big ? 1050 : 1 + int(random() % 40);
        const bool alpha = round % 2 == 1;
        // Zero to four spare bytes per row catch code that works out the source stride from the
        // width or expects it to be a multiple of four.
        const int sourceStride = width * (alpha ? 4 : 3) + int(random() % 5);
        std::vector<std::uint8_t> source(std::size_t(sourceStride) * height);
        for (auto& byte : source) byte = std::uint8_t(random());
        // Random bytes are rarely exactly 0 or 255, the values for which a blend may take a
        // shortcut. In the first row this sets the alpha of every third pixel to 255 and 0 in
        // turn: byte 3 gets 255, byte 15 gets 0.
        if (alpha)  // plenty of fully transparent and fully opaque pixels too
            for (int i = 3; i + 1 < int(source.size()); i += 4 * 3) source[std::size_t(i)] = (i / 12) % 2 ? 0 : 255;
        // The range runs from -width, wholly off the left side, to destWidth - 1, where one column
        // is still visible. The vertical position works the same way.
        const int x0 = int(random() % (destWidth + width)) - width;
        const int y0 = int(random() % (destHeight + height)) - height;
        const int destStride = int(platform::BitmapStride(destWidth));
        std::vector<std::uint8_t> background(std::size_t(destStride) * destHeight);
        for (auto& byte : background) byte = std::uint8_t(random());

        // The reference, the copy and the sampler each start from the same random background, so
        // whole buffers can be compared, including the pixels and padding that must stay
        // untouched.
        std::vector<std::uint8_t> expected = background;
        ReferenceWholeCopy(expected, destWidth, destHeight, destStride, source, width, height, sourceStride, alpha, x0,
                           y0);
        const platform::PicturePixels pixels{source.data(), width, height, sourceStride, alpha};

        std::vector<std::uint8_t> fast = background;
        const platform::Surface fastSurface{fast.data(), destWidth, destHeight, destStride};
        // The position enters through the clip rectangle, so this checks ClipWholeCopy and the
        // copy together.
        platform::CopyPicturePixels(fastSurface, pixels,
                                    platform::ClipWholeCopy(width, height, x0, y0, destWidth, destHeight));
        ASSERT_EQ(fast, expected) << "copy, round " << round;

        std::vector<std::uint8_t> sampled = background;
        const platform::Surface sampledSurface{sampled.data(), destWidth, destHeight, destStride};
        // The source rectangle is in pixels here and starts at the top, unlike Render's HIMETRIC
        // one. Equal source and destination sizes make the general sampler do a 1:1 draw, the case
        // the plain formula describes.
        platform::DrawPicturePixels(sampledSurface, pixels,
                                    {x0, y0, width, height, 0, 0, double(width), double(height)});
        ASSERT_EQ(sampled, expected) << "sampler, round " << round;
    }
}

TEST(PictureStructure, JpegWalkFindsTheEndAndTheOrientation) {
    const Bytes jpeg = Jpeg(Quadrants(16, 16), 90, false);
    const Bytes progressive = Jpeg(Quadrants(16, 16), 90, true);
    for (const Bytes* file : {&jpeg, &progressive}) {
        const platform::JpegLayout whole = platform::InspectJpeg(file->data(), file->size());
        EXPECT_TRUE(whole.startsLikeJpeg);
        EXPECT_TRUE(whole.complete);
        EXPECT_EQ(whole.orientation, 1);
        // Adding to size rather than subtracting from the file's size avoids unsigned wraparound.
        // The longest prefix tried lacks exactly the two marker bytes.
        for (std::size_t size = 0; size + 2 <= file->size(); ++size)  // every prefix without the EOI marker
            ASSERT_FALSE(platform::InspectJpeg(file->data(), size).complete) << size;
    }
    for (int orientation = 0; orientation <= 9; ++orientation) {
        const Bytes tagged = WithExifOrientation(jpeg, orientation, orientation % 2 == 0);
        // Exif defines orientations 1 to 8. The values 0 and 9 just outside must read as 1, the
        // same as a file with no tag.
        const int expected = orientation >= 1 && orientation <= 8 ? orientation : 1;
        EXPECT_EQ(platform::InspectJpeg(tagged.data(), tagged.size()).orientation, expected) << orientation;
    }
}

// The prefix lengths are checked in both directions: too short must be reported, and from
// wholeFrom on, a missing tail that holds no picture data must not be.
TEST(PictureStructure, EveryPrefixOfAFileIsRefusedUntilItIsWhole) {
    const std::vector<Rgb> palette = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
    struct Case {
        const char* name;
        Bytes file;
        std::size_t wholeFrom;  // the shortest prefix that holds the whole picture
    };
    const Bytes bmp = Bmp24(8, 5, Pattern);  // rows of 24 bytes: no padding
    const Bytes rle = Bmp8(9, 4, palette, std::vector<std::uint8_t>(36, 2), true);
    const Bytes gif = Gif(5, 3, palette, std::vector<std::uint8_t>(15, 1), -1);
    const Bytes png = Png(Quadrants(8, 8));
    const Case cases[] = {
        {"24-bit BMP", bmp, bmp.size()},
        {"RLE8 BMP", rle, rle.size() - 2},  // the end-of-bitmap code follows the last row's end of line
        {"GIF", gif, gif.size() - 1},       // the trailer is not needed
        {"PNG", png, png.size() - 4},       // nor is IEND's checksum
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::size_t size = 0; size < c.file.size(); ++size) {
            const bool reported = !platform::DescribeTruncation(c.file.data(), size).empty();
            // Prefixes too short to name their kind pass through to the decoder, which refuses them.
            if (size >= 8) {
                // For the GIF, for example, a prefix that lacks two bytes must be reported and one
                // that lacks just the last byte must not.
                ASSERT_EQ(reported, size < c.wholeFrom) << size;
            }
        }
        EXPECT_TRUE(platform::DescribeTruncation(c.file.data(), c.file.size()).empty());
    }
}

TEST(PictureStructure, RandomBytesAndDamagedHeadersAreSafeToWalk) {
    std::mt19937 random(7);
    const Bytes starts[] = {Jpeg(Quadrants(16, 16), 90, true), Bmp24(4, 4, Pattern),
                            Gif(2, 2, {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}}, {0, 1, 2, 3}, 1),
                            Png(Quadrants(4, 4))};
    for (int round = 0; round < 4000; ++round) {
        // The damage goes into a copy, so it does not build up from round to round and the headers
        // stay close enough to valid for the walks to get past their first checks.
        Bytes bytes = starts[round % 4];
        // Damage a few bytes, then cut at a random length.
        for (int k = 0; k < 4; ++k) bytes[random() % bytes.size()] = std::uint8_t(random());
        // The new length runs from 0 to the full size, so empty input and uncut but damaged files
        // both occur.
        bytes.resize(random() % (bytes.size() + 1));
        const platform::JpegLayout layout = platform::InspectJpeg(bytes.data(), bytes.size());
        EXPECT_GE(layout.orientation, 1);
        EXPECT_LE(layout.orientation, 8);
        // The answer is not checked, since damaged bytes have no fixed right one; the call just
        // has to return.
        platform::DescribeTruncation(bytes.data(), bytes.size());
        // The whole loader on the same bytes: a picture or an error, nothing else.
        if (round % 40 == 0) {
            const FixtureFolder folder;
            // Damage may leave the file readable, so both outcomes pass. An exception of another
            // type is not caught here and fails the test.
            try {
                const auto picture = platform::LoadPicture(folder.Write("r", bytes));
                EXPECT_GT(picture->Width(), 0);
            } catch (const platform::PictureError&) {
            }
        }
    }
}

}  // namespace
