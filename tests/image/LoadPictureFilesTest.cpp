// CImage::LoadPictureFromFile on pictures the tests make themselves: every
// format and layout arrives at its pixel size, upright, with exact pixels
// where the format is lossless.
#include <gtest/gtest.h>

#include <ostream>

#include "image/CImage.h"
#include "platform/gdi/Gdi.h"
#include "platform/picture/Picture.h"
#include "support/ImagePixels.h"
#include "support/PictureFixtures.h"

using namespace fixtures;

namespace {

constexpr Rgb kRed{255, 0, 0}, kWhite{255, 255, 255}, kBlack{0, 0, 0};

// Row padding belongs to no pixel: loading leaves it zero.
void ExpectPaddingUntouched(const CImage& image) {
    for (int y = 0; y < image.Height(); ++y)
        for (int i = 3 * image.Width(); i < image.Stride(); ++i)
            ASSERT_EQ(image.Pointer()[std::ptrdiff_t(y) * image.Stride() + i], 0) << "row " << y;
}

const std::vector<Rgb> kPalette = {{10, 20, 30}, {200, 100, 50}, {0, 255, 128}, {255, 255, 0}};

std::uint8_t IndexAt(int x, int y) { return std::uint8_t((x / 2 + y) % 4); }

std::vector<std::uint8_t> Indices(int width, int height) {
    std::vector<std::uint8_t> indices;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) indices.push_back(IndexAt(x, y));
    return indices;
}

QImage PatternImage(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(Pattern(x, y).r, Pattern(x, y).g, Pattern(x, y).b));
    return image;
}

struct LosslessCase {
    const char* name;
    int width, height;
    Bytes file;
    PixelFunction expected;
};

TEST(LoadPictureFromFile, LosslessFilesLoadPixelForPixelWithTheTopRowAtPointer) {
    const FixtureFolder folder;
    auto palettePixel = [](int x, int y) { return kPalette[IndexAt(x, y)]; };
    const LosslessCase cases[] = {
        {"bmp24.bmp", 5, 3, Bmp24(5, 3, Pattern), Pattern},
        {"bmp24_wide.bmp", 37, 2, Bmp24(37, 2, Pattern), Pattern},
        {"bmp24_topdown.bmp", 6, 4, Bmp24(6, 4, Pattern, true), Pattern},
        {"bmp8.bmp", 7, 5, Bmp8(7, 5, kPalette, Indices(7, 5)), palettePixel},
        {"bmp8_rle.bmp", 9, 6, Bmp8(9, 6, kPalette, Indices(9, 6), true), palettePixel},
        {"opaque.gif", 5, 4, Gif(5, 4, kPalette, Indices(5, 4), -1), palettePixel},
        {"rgb.png", 6, 5, Png(PatternImage(6, 5)), Pattern},
        // The extension does not choose the decoder; the content does.
        {"really_a_bmp.gif", 4, 2, Bmp24(4, 2, Pattern), Pattern},
        {"no_extension", 3, 3, Bmp8(3, 3, kPalette, Indices(3, 3), true), palettePixel},
    };
    for (const LosslessCase& c : cases) {
        SCOPED_TRACE(c.name);
        CImage image;
        ASSERT_TRUE(image.LoadPictureFromFile(folder.Write(c.name, c.file)));
        ExpectPixels(image, c.width, c.height, c.expected);
        ExpectPaddingUntouched(image);
    }
    EXPECT_EQ(platform::LivePictures(), 0);
}

TEST(LoadPictureFromFile, TransparentGifPixelsLeaveTheNewBufferAsItWas) {
    const FixtureFolder folder;
    // Index 3 is transparent; the new bitmap starts zero-filled, so it reads black.
    const std::vector<std::uint8_t> indices = {0, 1, 2, 3, 3, 2, 1, 0};
    CImage image;
    ASSERT_TRUE(image.LoadPictureFromFile(folder.Write("t.gif", Gif(4, 2, kPalette, indices, 3))));
    ExpectPixels(image, 4, 2, [&](int x, int y) {
        const std::uint8_t index = indices[std::size_t(y) * 4 + x];
        return index == 3 ? kBlack : kPalette[index];
    });
}

struct JpegCase {
    const char* name;
    QImage::Format format;
    bool progressive;
    std::uint8_t expectedFrame;
    int expectedComponents;
};

TEST(LoadPictureFromFile, JpegKindsLoadCloseToTheirPixels) {
    const FixtureFolder folder;
    const JpegCase cases[] = {
        {"baseline.jpg", QImage::Format_RGB32, false, 0xC0, 3},
        {"progressive.jpg", QImage::Format_RGB32, true, 0xC2, 3},
        {"grey.jpg", QImage::Format_Grayscale8, false, 0xC0, 1},
    };
    for (const JpegCase& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage picture = Quadrants(64, 48).convertToFormat(c.format);
        const Bytes jpeg = Jpeg(picture, 95, c.progressive);
        int components = 0;
        ASSERT_TRUE(HasFrame(jpeg, c.expectedFrame, &components)) << "the fixture is not the kind it claims";
        ASSERT_EQ(components, c.expectedComponents);
        CImage image;
        ASSERT_TRUE(image.LoadPictureFromFile(folder.Write(c.name, jpeg)));
        // Away from the quadrant edges a quality-95 JPEG stays within a few levels.
        ExpectPixels(
            image, 64, 48,
            [&](int x, int y) {
                if ((x >= 28 && x < 36) || (y >= 20 && y < 28)) return PixelAt(image, x, y);
                const QRgb c = picture.pixel(x, y);
                return Rgb{std::uint8_t(qRed(c)), std::uint8_t(qGreen(c)), std::uint8_t(qBlue(c))};
            },
            6);
    }
}

// CMYK photos are decoded by Qt's reader, which takes the stored values as
// inverted ink amounts (the usual convention of such files): 255, 0, 0, 255
// is no cyan, full magenta, full yellow and no black, which is red.
TEST(LoadPictureFromFile, CmykJpegLoadsInColour) {
    const FixtureFolder folder;
    const Bytes jpeg = CmykJpeg(16, 8, 255, 0, 0, 255);
    int components = 0;
    ASSERT_TRUE(HasFrame(jpeg, 0xC0, &components));
    ASSERT_EQ(components, 4);
    CImage image;
    ASSERT_TRUE(image.LoadPictureFromFile(folder.Write("cmyk.jpg", jpeg)));
    ExpectPixels(
        image, 16, 8, [](int, int) { return kRed; }, 4);
}

// Which corner of the upright picture the stored top-left (red) pixel ends in.
enum Corner { TopLeft, TopRight, BottomLeft, BottomRight };

struct OrientationCase {
    int orientation;
    bool bigEndian;
    bool sidesSwap;
    Corner red;
};

TEST(LoadPictureFromFile, ExifOrientationTurnsPhotosUpright) {
    const FixtureFolder folder;
    const Bytes stored = Jpeg(Quadrants(64, 48), 95, false);  // red top-left, white bottom-right
    const OrientationCase cases[] = {
        {1, false, false, TopLeft},   {2, false, false, TopRight},  {3, false, false, BottomRight},
        {4, true, false, BottomLeft}, {5, false, true, TopLeft},    {6, false, true, TopRight},
        {6, true, true, TopRight},    {7, true, true, BottomRight}, {8, false, true, BottomLeft},
        {0, false, false, TopLeft},  // out of range: upright
    };
    for (const OrientationCase& c : cases) {
        SCOPED_TRACE("orientation " + std::to_string(c.orientation) + (c.bigEndian ? " big-endian" : ""));
        CImage image;
        ASSERT_TRUE(
            image.LoadPictureFromFile(folder.Write("o.jpg", WithExifOrientation(stored, c.orientation, c.bigEndian))));
        ASSERT_EQ(image.Width(), c.sidesSwap ? 48 : 64);
        ASSERT_EQ(image.Height(), c.sidesSwap ? 64 : 48);
        const int right = image.Width() - 4, bottom = image.Height() - 4;
        const Rgb corners[] = {PixelAt(image, 3, 3), PixelAt(image, right, 3), PixelAt(image, 3, bottom),
                               PixelAt(image, right, bottom)};
        EXPECT_TRUE(Near(corners[c.red], kRed, 8)) << corners[c.red];
        EXPECT_TRUE(Near(corners[3 - c.red], kWhite, 8)) << corners[3 - c.red];  // the opposite corner
    }
}

TEST(LoadPictureFromFile, LoadingIntoAnImageThatHoldsOneReplacesIt) {
    const FixtureFolder folder;
    CImage image;
    ASSERT_TRUE(image.LoadPictureFromFile(folder.Write("a.bmp", Bmp24(5, 3, Pattern))));
    const int bitmaps = platform::LiveBitmaps();
    const int contexts = platform::LiveDeviceContexts();
    auto other = [](int x, int y) { return Pattern(y, x); };
    ASSERT_TRUE(image.LoadPictureFromFile(folder.Write("b.bmp", Bmp24(8, 6, other))));
    ExpectPixels(image, 8, 6, other);
    EXPECT_EQ(platform::LiveBitmaps(), bitmaps);  // the old bitmap and context were released
    EXPECT_EQ(platform::LiveDeviceContexts(), contexts);
}

TEST(LoadPictureFromFile, APhotoOf6000By6000PixelsLoads) {
    const FixtureFolder folder;
    QImage big(6000, 6000, QImage::Format_RGB32);
    big.fill(qRgb(40, 80, 120));
    const Bytes jpeg = Jpeg(big, 50, false);
    CImage image;
    ASSERT_TRUE(image.LoadPictureFromFile(folder.Write("big.jpg", jpeg)));
    EXPECT_EQ(image.Width(), 6000);
    EXPECT_EQ(image.Height(), 6000);
    EXPECT_TRUE(Near(PixelAt(image, 5999, 5999), Rgb{40, 80, 120}, 3));
    // Through Qt's reader too (a turned photo does not take the TurboJPEG path).
    CImage turned;
    ASSERT_TRUE(turned.LoadPictureFromFile(folder.Write("big6.jpg", WithExifOrientation(jpeg, 6))));
    EXPECT_EQ(turned.Width(), 6000);
    EXPECT_TRUE(Near(PixelAt(turned, 0, 5999), Rgb{40, 80, 120}, 3));
}

}  // namespace

namespace {

// An uncompressed BMP is read only up to its last row. What the decoder sees
// must not change by it, also when the pixel offset points into the colour
// table (a decoder then takes the rows from the table's end) or junk follows.
TEST(LoadPictureFromFile, ReadingAnUncompressedBmpUpToItsLastRowGivesTheDecodersOwnPixels) {
    std::vector<Rgb> palette(252);
    for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = Rgb{std::uint8_t(i), std::uint8_t(3 * i), 7};
    std::vector<std::uint8_t> indices(9 * 8);
    for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = std::uint8_t((i * 37) % 252);
    Bytes intoTable = Bmp8(9, 8, palette, indices);
    intoTable[10] = 54;  // pixel offset: right after the header, inside the table
    intoTable[11] = intoTable[12] = intoTable[13] = 0;
    Bytes withJunk = Bmp24(5, 3, Pattern);
    withJunk.insert(withJunk.end(), 5000, std::uint8_t(0x77));
    const FixtureFolder folder;
    for (const auto& [name, bytes] :
         {std::pair{"offset into the table", intoTable}, std::pair{"junk after", withJunk}}) {
        SCOPED_TRACE(name);
        const std::string path = folder.Write("cut.bmp", bytes);
        QImage decoded(QString::fromStdString(path), "BMP");
        ASSERT_FALSE(decoded.isNull());
        decoded = decoded.convertToFormat(QImage::Format_RGB32);
        CImage image;
        ASSERT_TRUE(image.LoadPictureFromFile(path));
        ExpectPixels(image, decoded.width(), decoded.height(), [&](int x, int y) {
            const QRgb c = decoded.pixel(x, y);
            return Rgb{std::uint8_t(qRed(c)), std::uint8_t(qGreen(c)), std::uint8_t(qBlue(c))};
        });
    }
}

}  // namespace
