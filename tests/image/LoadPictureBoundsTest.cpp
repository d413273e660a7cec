// What loading costs is bounded by what the file holds: pictures whose data
// cannot fill their declared size are refused before their bitmap is made
// (the memory the process takes meanwhile is measured), JPEGs with more
// scans than a picture needs are refused before decoding, bytes after the
// end of a picture are never read, and the least data an encoder can make
// for a picture still loads. A large BMP loads in little more than its
// bitmap.
#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <filesystem>

#include <QImage>

#include "image/CImage.h"
#include "platform/picture/Picture.h"
#include "support/ImagePixels.h"
#include "support/PictureFixtures.h"
#include "support/ProcessMemory.h"

using namespace fixtures;

namespace {

constexpr long kMiB = 1024;  // in kilobytes

void PutBe32(Bytes& out, std::uint32_t v) {
    out.insert(out.end(), {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)});
}

void Chunk(Bytes& out, const char* type, const Bytes& data) {
    PutBe32(out, std::uint32_t(data.size()));
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    PutBe32(out, std::uint32_t(crc32(0, typed.data(), uInt(typed.size()))));
}

// An 8-bit RGB PNG of width x height whose rows are `rows` zero bytes
// (the whole picture when that is enough), deflated at level 9.
Bytes ZeroPng(std::uint32_t width, std::uint32_t height, std::size_t rows) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    PutBe32(header, width);
    PutBe32(header, height);
    header.insert(header.end(), {8, 2, 0, 0, 0});
    Chunk(out, "IHDR", header);
    const Bytes raw(rows, 0);
    uLongf size = compressBound(uLong(raw.size()));
    Bytes packed(size);
    compress2(packed.data(), &size, raw.data(), uLong(raw.size()), 9);
    packed.resize(size);
    Chunk(out, "IDAT", packed);
    Chunk(out, "IEND", {});
    return out;
}

std::string Reason(const std::string& path) {
    try {
        platform::LoadPicture(path);
    } catch (const platform::PictureError& error) {
        return error.what();
    }
    return "loaded";
}

struct BombCase {
    const char* name;
    Bytes file;
    const char* reason;
};

TEST(LoadPictureBounds, PicturesWithoutTheDataForTheirSizeAreRefusedBeforeTheirBitmap) {
    const long side = 26754;  // the largest square bitmap
    const Bytes jpegBomb = FlatJpeg({int(side), int(side), 3, false, 16});
    // Stray bytes between SOI and the next marker, which decoders skip.
    Bytes strayBytesBomb = jpegBomb;
    strayBytesBomb.insert(strayBytesBomb.begin() + 2, {0x4D, 0x4D, 0x00, 0x2A});
    Bytes offScreen = FlatGif(4, 7);
    offScreen[6] = offScreen[7] = 0;  // a logical screen of 0 x 7 ...
    offScreen[13 + 12 + 1] = 0x77;    // ... and the image at x = 0x5C77
    offScreen[13 + 12 + 2] = 0x5C;
    Bytes gifBomb = FlatGif(8, 8);
    for (int at : {6, 13 + 12 + 5}) gifBomb[std::size_t(at)] = 0x7E, gifBomb[std::size_t(at) + 1] = 0x2C;  // 11390
    for (int at : {8, 13 + 12 + 7}) gifBomb[std::size_t(at)] = 0x33, gifBomb[std::size_t(at) + 1] = 0x31;  // 12595
    const BombCase cases[] = {
        {"baseline JPEG", jpegBomb, "too little data"},
        {"baseline JPEG turned by EXIF", WithExifOrientation(jpegBomb, 6), "too little data"},
        {"baseline JPEG with stray bytes after its SOI", strayBytesBomb, "too little data"},
        {"CMYK JPEG", FlatJpeg({int(side), int(side), 4, false, 16}), "too little data"},
        {"progressive JPEG", FlatJpeg({int(side), int(side), 3, true, 16, true, 2}), "too little data"},
        {"progressive JPEG without a DC scan", FlatJpeg({2048, 2048, 1, true, 0, false, 3}), "no first scan"},
        {"PNG", ZeroPng(std::uint32_t(side), std::uint32_t(side), 100000), "too little data"},
        {"GIF", gifBomb, "too little data"},
        {"GIF image offset along a screen side of 0", offScreen, "outside its logical screen"},
    };
    const FixtureFolder folder;
    for (const BombCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_LT(c.file.size(), 4096u);
        const std::string path = folder.Write("bomb", c.file);
        EXPECT_NE(Reason(path).find(c.reason), std::string::npos) << Reason(path);
        CImage image;
        if (!ResetPeakResident()) GTEST_SKIP() << "the peak resident memory cannot be reset here";
        const long before = PeakResidentKilobytes();
        EXPECT_FALSE(image.LoadPictureFromFile(path));
        EXPECT_LT(PeakResidentKilobytes() - before, 16 * kMiB);
        EXPECT_EQ(image.Pointer(), nullptr);
    }
}

TEST(LoadPictureBounds, JpegsWithMoreScansThanAPictureNeedsAreRefusedBeforeDecoding) {
    const FixtureFolder folder;
    struct ScanCase {
        const char* name;
        FlatJpegShape shape;
        const char* reason;  // null: it loads
    };
    const ScanCase cases[] = {
        {"10001 AC scans", {2048, 2048, 1, true, -1, true, 10000}, "more than 64 times"},
        {"70 scans over every block of a grey picture", {2048, 2048, 1, true, -1, true, 70}, "more than 64 times"},
        {"63 scans over every block of a grey picture", {2048, 2048, 1, true, -1, true, 63}, nullptr},
        {"150 scans, one component each, of a colour picture", {1024, 1024, 3, true, -1, true, 150}, nullptr},
    };
    for (const ScanCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder.Write("scans.jpg", FlatJpeg(c.shape));
        if (c.reason == nullptr) {
            CImage image;
            ASSERT_TRUE(image.LoadPictureFromFile(path)) << Reason(path);
            EXPECT_EQ(image.Width(), c.shape.width);
            EXPECT_EQ(PixelAt(image, c.shape.width - 1, c.shape.height - 1), PixelAt(image, 0, 0));
        } else {
            EXPECT_NE(Reason(path).find(c.reason), std::string::npos) << Reason(path);
        }
    }
}

// The fewest bytes an encoder makes for a picture are still enough.
TEST(LoadPictureBounds, TheSmallestFilesEncodersMakeStillLoad) {
    const FixtureFolder folder;
    struct SmallCase {
        const char* name;
        Bytes file;
        int width, height;
    };
    const SmallCase cases[] = {
        {"baseline JPEG", FlatJpeg({1500, 1000, 3, false}), 1500, 1000},
        {"CMYK JPEG", FlatJpeg({700, 500, 4, false}), 700, 500},
        {"progressive JPEG", FlatJpeg({1000, 1000, 3, true, -1, true, 6}), 1000, 1000},
        {"PNG of zeros deflated at level 9", ZeroPng(2000, 1500, 1500 * (1 + 3 * 2000)), 2000, 1500},
        {"GIF of one long run", FlatGif(3000, 2000), 3000, 2000},
    };
    for (const SmallCase& c : cases) {
        SCOPED_TRACE(c.name);
        CImage image;
        const std::string path = folder.Write("small", c.file);
        ASSERT_TRUE(image.LoadPictureFromFile(path)) << Reason(path);
        EXPECT_EQ(image.Width(), c.width);
        EXPECT_EQ(image.Height(), c.height);
        EXPECT_EQ(PixelAt(image, c.width - 1, c.height - 1), PixelAt(image, 0, 0));
    }
}

TEST(LoadPictureBounds, BytesAfterThePictureAreNeverRead) {
    const FixtureFolder folder;
    const Bytes files[] = {Jpeg(Quadrants(64, 48), 90, false), Png(Quadrants(64, 48)),
                           Gif(4, 2, {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}}, {0, 1, 2, 3, 3, 2, 1, 0}, -1)};
    for (const Bytes& file : files) {
        const std::string path = folder.Write("tail", file);
        CImage plain;
        ASSERT_TRUE(plain.LoadPictureFromFile(path));
        // A sparse tail of 3 GiB: reading it would take as much memory.
        std::filesystem::resize_file(path, std::uintmax_t(3) << 30);
        CImage tailed;
        ASSERT_TRUE(ResetPeakResident());
        const long before = PeakResidentKilobytes();
        ASSERT_TRUE(tailed.LoadPictureFromFile(path)) << Reason(path);
        EXPECT_LT(PeakResidentKilobytes() - before, 16 * kMiB);
        EXPECT_EQ(AllBytes(tailed), AllBytes(plain));
    }
}

TEST(LoadPictureBounds, ALargeBmpLoadsInLittleMoreThanItsBitmap) {
    const long side = 20000;
    const long bitmap = (3 * side + 3) / 4 * 4 * side / 1024;  // kilobytes
    if (AvailableKilobytes() < bitmap * 2) GTEST_SKIP() << "needs " << bitmap * 2 / kMiB << " MiB of free memory";
    const FixtureFolder folder;
    // The header of a 24-bit picture; the rows a sparse run of zeros.
    Bytes header = BmpHeaderOnly(std::int32_t(side), std::int32_t(side), 0);
    const std::string path = folder.Write("large.bmp", header);
    std::filesystem::resize_file(path, header.size() + std::uintmax_t(bitmap) * 1024);
    CImage image;
    ASSERT_TRUE(ResetPeakResident());
    const long before = PeakResidentKilobytes();
    ASSERT_TRUE(image.LoadPictureFromFile(path)) << Reason(path);
    EXPECT_LT(PeakResidentKilobytes() - before, bitmap * 11 / 10);
    EXPECT_EQ(image.Width(), side);
    EXPECT_EQ(image.Height(), side);
    EXPECT_EQ(PixelAt(image, int(side) - 1, int(side) - 1), (Rgb{0, 0, 0}));
}

}  // namespace

namespace {

// A GIF of `screen` with a one-pixel image at (left, top): background colour
// 1 (red), the image's pixel colour 0 (blue), colour `transparent` see-through.
Bytes OnePixelGif(int screenWidth, int screenHeight, int left, int top, int transparent) {
    Bytes gif = {'G', 'I', 'F', '8', '9', 'a'};
    const auto le16 = [&](int v) { gif.insert(gif.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); };
    for (int v : {screenWidth, screenHeight}) le16(v);
    gif.insert(gif.end(), {0x80, 1, 0, 0, 0, 255, 255, 0, 0});
    if (transparent >= 0) gif.insert(gif.end(), {0x21, 0xF9, 4, 1, 0, 0, std::uint8_t(transparent), 0});
    gif.push_back(0x2C);
    for (int v : {left, top, 1, 1}) le16(v);
    gif.insert(gif.end(), {0, 2, 2, 0x44, 0x01, 0, ';'});
    return gif;
}

}  // namespace

// The image alone is decoded; the rest of the screen is Qt's fill colour, as a
// decode of the whole screen by Qt gives it.
TEST(LoadPictureBounds, ASmallGifImageOnALargeScreenGivesQtsPixels) {
    const FixtureFolder folder;
    struct Case {
        int width, height, left, top, transparent;
    };
    for (const Case c : {Case{6, 5, 1, 1, -1}, Case{6, 5, 1, 1, 1}, Case{6, 5, 5, 4, 0}, Case{7, 3, 6, 2, -1},
                         Case{3, 9, 0, 8, 1}, Case{5, 5, 9, 1, -1}}) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height << " at " << c.left << "," << c.top);
        const Bytes gif = OnePixelGif(c.width, c.height, c.left, c.top, c.transparent);
        const std::string path = folder.Write("small.gif", gif);
        CImage image;
        ASSERT_TRUE(image.LoadPictureFromFile(path)) << Reason(path);
        QImage qt = QImage::fromData(gif.data(), int(gif.size()), "GIF").convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(image.Width(), qt.width());
        ASSERT_EQ(image.Height(), qt.height());
        for (int y = 0; y < qt.height(); ++y) {
            for (int x = 0; x < qt.width(); ++x) {
                const QRgb p = qt.pixel(x, y);
                // Transparent pixels stay as the new bitmap was: black.
                const Rgb expected = qAlpha(p) == 0
                                         ? Rgb{0, 0, 0}
                                         : Rgb{std::uint8_t(qRed(p)), std::uint8_t(qGreen(p)), std::uint8_t(qBlue(p))};
                ASSERT_EQ(PixelAt(image, x, y), expected) << x << "," << y;
            }
        }
    }
}

TEST(LoadPictureBounds, AOnePixelGifImageOnAHugeScreenLoadsInLittleMoreThanItsBitmap) {
    const long bitmap = (3L * 11390 + 3) / 4 * 4 * 12595 / 1024;  // kilobytes
    if (AvailableKilobytes() < bitmap * 2) GTEST_SKIP() << "needs " << bitmap * 2 / kMiB << " MiB of free memory";
    const FixtureFolder folder;
    const std::string path = folder.Write("screen.gif", OnePixelGif(11390, 12595, 5, 7, -1));
    CImage image;
    ASSERT_TRUE(ResetPeakResident());
    const long before = PeakResidentKilobytes();
    ASSERT_TRUE(image.LoadPictureFromFile(path)) << Reason(path);
    EXPECT_LT(PeakResidentKilobytes() - before, bitmap * 11 / 10);
    EXPECT_EQ(PixelAt(image, 5, 7), (Rgb{0, 0, 255}));
    EXPECT_EQ(PixelAt(image, 11389, 12594), (Rgb{255, 0, 0}));
}

// An uncompressed TIFF must hold its rows in its strips.
TEST(LoadPictureBounds, AnUncompressedTiffWithoutTheDataForItsRowsIsRefusedBeforeItsBitmap) {
    const FixtureFolder folder;
    const auto put = [](Bytes& b, std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b.push_back(std::uint8_t(v >> (8 * i)));
    };
    // CMYK, 8 bits, 31 x 5177368 in one strip of 3000 bytes.
    const std::vector<std::array<std::uint32_t, 4>> entries = {
        {256, 4, 1, 31}, {257, 4, 1, 5177368}, {258, 3, 1, 8},       {259, 3, 1, 1},   {262, 3, 1, 5},
        {273, 4, 1, 0},  {277, 3, 1, 4},       {278, 4, 1, 5177368}, {279, 4, 1, 3000}};
    Bytes tiff = {'I', 'I', 42, 0, 8, 0, 0, 0};
    put(tiff, std::uint32_t(entries.size()), 2);
    const std::uint32_t data = std::uint32_t(8 + 2 + 12 * entries.size() + 4);
    for (auto e : entries) {
        put(tiff, e[0], 2);
        put(tiff, e[1], 2);
        put(tiff, e[2], 4);
        put(tiff, e[0] == 273 ? data : e[3], 4);
    }
    put(tiff, 0, 4);
    tiff.resize(tiff.size() + 3000, 0x55);
    const std::string path = folder.Write("cmyk.tif", tiff);
    CImage image;
    ASSERT_TRUE(ResetPeakResident());
    const long before = PeakResidentKilobytes();
    EXPECT_FALSE(image.LoadPictureFromFile(path));
    EXPECT_NE(Reason(path).find("too little data for its 31x5177368 picture"), std::string::npos) << Reason(path);
    EXPECT_LT(PeakResidentKilobytes() - before, 16 * kMiB);
}
