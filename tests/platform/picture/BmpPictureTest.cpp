// Our BMP reader where Qt leaves the result to chance or refuses: pixels an
// RLE stream skips are black, an index beyond the palette is black, kinds
// no decoder reads are refused with the reason, and an uncompressed file's
// rows are read from the file when the picture is drawn.
#include <gtest/gtest.h>

#include <filesystem>

#include "image/CImage.h"
#include "platform/picture/Picture.h"
#include "support/ImagePixels.h"
#include "support/PictureFixtures.h"

using namespace fixtures;

namespace {

// An 8-bit BMP of 4 x 2 pixels with a palette of red, green and blue, its
// pixel data `data` (RLE8 codes when `rle`).
Bytes SmallBmp8(const Bytes& data, bool rle, int bits = 8) {
    Bytes out = {'B', 'M'};
    auto put = [&](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
    };
    const std::uint32_t offset = 14 + 40 + 12;
    put(offset + std::uint32_t(data.size()), 4);
    put(0, 4);
    put(offset, 4);
    put(40, 4);
    put(4, 4);
    put(2, 4);
    put(1, 2);
    put(std::uint32_t(bits), 2);
    put(rle ? 1 : 0, 4);
    put(std::uint32_t(data.size()), 4);
    put(2835, 4);
    put(2835, 4);
    put(3, 4);  // colours used
    put(0, 4);
    out.insert(out.end(), {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0});
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

const Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kBlack{0, 0, 0};

TEST(BmpPicture, PixelsAnRleStreamSkipsAndIndicesBeyondThePaletteAreBlack) {
    const struct {
        const char* name;
        Bytes file;
        Rgb bottom[4], top[4];
    } cases[] = {
        // Bottom line: a delta of 2, two green pixels; then the end of the bitmap.
        {"delta, early end",
         SmallBmp8({0, 2, 2, 0, 2, 1, 0, 0, 0, 1}, true),
         {kBlack, kBlack, kGreen, kGreen},
         {kBlack, kBlack, kBlack, kBlack}},
        // One blue pixel, end of line; a literal run of 3 (padded) on the top line, index 7 beyond the palette.
        {"short line, literal run",
         SmallBmp8({1, 2, 0, 0, 0, 3, 0, 7, 1, 0, 0, 0, 0, 1}, true),
         {kBlue, kBlack, kBlack, kBlack},
         {kRed, kBlack, kGreen, kBlack}},
        {"uncompressed",
         SmallBmp8({2, 1, 0, 9, 0, 0, 1, 2}, false),
         {kBlue, kGreen, kRed, kBlack},
         {kRed, kRed, kGreen, kBlue}},
    };
    const FixtureFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CImage image;
        ASSERT_TRUE(image.LoadPictureFromFile(folder.Write("small.bmp", c.file)));
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(PixelAt(image, x, 1), c.bottom[x]) << x;
            EXPECT_EQ(PixelAt(image, x, 0), c.top[x]) << x;
        }
    }
}

TEST(BmpPicture, KindsNoDecoderReadsAreRefusedWithTheReason) {
    const FixtureFolder folder;
    const std::string path = folder.Write("two.bmp", SmallBmp8({0, 0, 0, 0, 0, 0, 0, 0}, false, 2));
    try {
        platform::LoadPicture(path);
        ADD_FAILURE() << "a 2-bit BMP loaded";
    } catch (const platform::PictureError& error) {
        EXPECT_STREQ(error.what(), "a BMP of 2 bits per pixel with compression 0 is not a kind the decoder reads");
    }
}

TEST(BmpPicture, TheRowsAreReadFromTheFileWhenThePictureIsDrawn) {
    const FixtureFolder folder;
    const std::string path = folder.Write("rows.bmp", Bmp24(5, 3, Pattern));
    const std::unique_ptr<platform::Picture> picture = platform::LoadPicture(path);
    // The file now holds other rows of the same size.
    folder.Write("rows.bmp", Bmp24(5, 3, [](int x, int y) { return Pattern(y, x); }));
    CImage image;
    ASSERT_TRUE(image.CreateNewImage(5, 3));
    picture->Render(image.Hdc(), 0, 0, 5, 3, 0, picture->Height(), picture->Width(), -picture->Height(), nullptr);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) EXPECT_EQ(PixelAt(image, x, y), Pattern(y, x)) << x << "," << y;
    }
}

}  // namespace
