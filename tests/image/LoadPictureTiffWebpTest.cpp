// CImage::LoadPictureFromFile on TIFF and WebP files the tests make: the first
// page of a TIFF at 8 and 16 bits per channel, in either byte order, with the
// usual compressions, the directory before or after the pixels; WebP lossless
// exactly and lossy closely; files whose header declares more than a bitmap
// holds refused from the header, and cut files refused before decoding.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <ostream>

#include "image/CImage.h"
#include "platform/picture/Picture.h"
#include "support/ImagePixels.h"
#include "support/PictureFixtures.h"
#include "support/TiffWebpFixtures.h"

using namespace fixtures;

namespace {

// 16-bit samples whose low byte differs from the high one, so that a reader
// that keeps only the high byte is caught; `Widened` is the 8-bit value a
// correct reader gives: sample x 255 / 65535, rounded to nearest.
std::array<std::uint16_t, 3> Samples(int x, int y) {
    const Rgb p = Pattern(x, y);
    return {std::uint16_t(p.r * 256 + (x * 37 + y * 11) % 256), std::uint16_t(p.g * 256 + (x * 53) % 256),
            std::uint16_t(p.b * 256 + (y * 91) % 256)};
}
std::uint8_t Widened(std::uint16_t sample) { return std::uint8_t((sample * 255u + 32767u) / 65535u); }
Rgb Widened16(int x, int y) {
    const auto s = Samples(x, y);
    return {Widened(s[0]), Widened(s[1]), Widened(s[2])};
}
Rgb HighBytes(int x, int y) {
    const auto s = Samples(x, y);
    return {std::uint8_t(s[0] >> 8), std::uint8_t(s[1] >> 8), std::uint8_t(s[2] >> 8)};
}

TiffPage Page(int width, int height, int bits, TiffCompression compression) {
    return TiffPage{width, height, bits, compression, Samples};
}

QImage PatternImage(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(Pattern(x, y).r, Pattern(x, y).g, Pattern(x, y).b));
    return image;
}

bool Load(CImage& image, const FixtureFolder& folder, const char* name, const Bytes& file) {
    return image.LoadPictureFromFile(folder.Write(name, file));
}

TEST(LoadTiff, FirstPageAt8And16BitsInEveryLayout) {
    const struct {
        const char* name;
        Bytes file;
        PixelFunction expected;
    } cases[] = {
        {"8-bit, little-endian, uncompressed", Tiff({Page(13, 7, 8, TiffCompression::None)}), HighBytes},
        {"8-bit, big-endian, PackBits", Tiff({Page(13, 7, 8, TiffCompression::PackBits)}, true), HighBytes},
        {"8-bit, Deflate, directory last", Tiff({Page(13, 7, 8, TiffCompression::Deflate)}, false, false), HighBytes},
        {"16-bit, little-endian, uncompressed", Tiff({Page(13, 7, 16, TiffCompression::None)}), Widened16},
        {"16-bit, big-endian, Deflate", Tiff({Page(13, 7, 16, TiffCompression::Deflate)}, true), Widened16},
        {"16-bit, PackBits, directory last", Tiff({Page(13, 7, 16, TiffCompression::PackBits)}, false, false),
         Widened16},
        {"8-bit, one strip", Tiff({TiffPage{13, 7, 8, TiffCompression::None, Samples, 7}}), HighBytes},
        {"Qt's LZW", QtTiffLzw(PatternImage(13, 7)), Pattern},
    };
    FixtureFolder folder;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CImage image;
        ASSERT_TRUE(Load(image, folder, "page.tif", c.file));
        ExpectPixels(image, 13, 7, c.expected);
    }
}

TEST(LoadTiff, OnlyTheFirstPageOfSeveral) {
    TiffPage second{5, 9, 8, TiffCompression::None, [](int, int) { return std::array<std::uint16_t, 3>{}; }};
    for (const bool directoryFirst : {true, false}) {
        FixtureFolder folder;
        CImage image;
        ASSERT_TRUE(Load(image, folder, "pages.tif",
                         Tiff({Page(6, 4, 8, TiffCompression::PackBits), second}, false, directoryFirst)));
        ExpectPixels(image, 6, 4, HighBytes);
    }
}

TEST(LoadWebp, LosslessExactlyAndLossyClosely) {
    FixtureFolder folder;
    // Smooth enough for a lossy coder to keep it close.
    QImage smooth(40, 24, QImage::Format_RGB32);
    for (int y = 0; y < smooth.height(); ++y)
        for (int x = 0; x < smooth.width(); ++x) smooth.setPixel(x, y, qRgb(6 * x, 10 * y, 128));
    CImage lossless;
    ASSERT_TRUE(Load(lossless, folder, "exact.webp", Webp(PatternImage(21, 10), 100)));
    ExpectPixels(lossless, 21, 10, Pattern);
    CImage lossy;
    ASSERT_TRUE(Load(lossy, folder, "photo.webp", Webp(smooth, 90)));
    ExpectPixels(
        lossy, 40, 24,
        [](int x, int y) {
            return Rgb{std::uint8_t(6 * x), std::uint8_t(10 * y), 128};
        },
        24);
}

// The loader's own error, to tell the header check's refusal from a decoder's.
std::string LoadError(const std::string& path) {
    try {
        platform::LoadPicture(path);
    } catch (const platform::PictureError& error) {
        return error.what();
    }
    return "";
}

// A file of `bytes` followed by a hole up to `size` bytes, which reads as
// zeros and takes no disk space.
std::string SparseFile(const FixtureFolder& folder, const char* name, const Bytes& bytes, off_t size) {
    const std::string path = folder.Write(name, bytes);
    EXPECT_EQ(::truncate(path.c_str(), size), 0);
    return path;
}

Bytes VP8XHeader(std::uint32_t width, std::uint32_t height, std::uint32_t riffSize) {
    Bytes file{'R', 'I', 'F', 'F'};
    for (int i = 0; i < 4; ++i) file.push_back(std::uint8_t(riffSize >> (8 * i)));
    file.insert(file.end(), {'W', 'E', 'B', 'P', 'V', 'P', '8', 'X', 10, 0, 0, 0, 0, 0, 0, 0});
    for (int i = 0; i < 3; ++i) file.push_back(std::uint8_t((width - 1) >> (8 * i)));
    for (int i = 0; i < 3; ++i) file.push_back(std::uint8_t((height - 1) >> (8 * i)));
    return file;
}

TEST(LoadTiffAndWebp, AnOversizedPictureIsRefusedFromItsHeader) {
    FixtureFolder folder;
    // 100000 x 100000 pixels in one strip of a 3 GB file: refused before a
    // byte past the header is read or a decoder is asked.
    TiffPage huge{1, 1, 8, TiffCompression::None, Samples, 1};
    Bytes tiff = Tiff({huge});
    const auto patch = [&](std::uint16_t tag, std::uint32_t value) {
        for (std::size_t at = 10; at + 12 <= tiff.size(); at += 12) {
            if (tiff[at] == (tag & 0xff) && tiff[at + 1] == tag >> 8) {
                for (int i = 0; i < 4; ++i) tiff[at + 8 + i] = std::uint8_t(value >> (8 * i));
                return;
            }
        }
    };
    patch(256, 100000);
    patch(257, 100000);
    patch(279, 3000000000u);
    const std::string bigTiff = SparseFile(folder, "huge.tif", tiff, off_t(3) << 30);
    EXPECT_EQ(LoadError(bigTiff), "the picture is too large for a bitmap");
    CImage image;
    EXPECT_FALSE(image.LoadPictureFromFile(bigTiff));

    const Bytes webp = VP8XHeader(30000, 30000, 4000000000u);
    const std::string bigWebp = SparseFile(folder, "huge.webp", webp, off_t(4000000008));
    EXPECT_EQ(LoadError(bigWebp), "the picture is too large for a bitmap");
    EXPECT_FALSE(image.LoadPictureFromFile(bigWebp));
}

TEST(LoadTiffAndWebp, CutAndBrokenFilesAreRefusedBeforeDecoding) {
    FixtureFolder folder;
    const Bytes tiff = Tiff({Page(13, 7, 8, TiffCompression::Deflate)});
    const Bytes lastFirst = Tiff({Page(13, 7, 8, TiffCompression::None)}, false, false);
    const Bytes webp = Webp(PatternImage(21, 10), 100);
    Bytes bigTiff = tiff;
    bigTiff[2] = 43;
    Bytes emptyDirectory = {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Bytes noPicture = webp;
    std::copy_n("JUNK", 4, noPicture.begin() + 12);
    const struct {
        const char* name;
        Bytes file;
        std::string error;
    } cases[] = {
        {"cut.tif", Bytes(tiff.begin(), tiff.end() - 5), "the TIFF file ends before the end of its picture data"},
        {"cut-values.tif", Bytes(lastFirst.begin(), lastFirst.end() - 20),
         "the TIFF file ends inside its first directory's values"},
        {"cut-directory.tif", Bytes(lastFirst.begin(), lastFirst.end() - 60),
         "the TIFF file ends inside its first directory"},
        {"header.tif", Bytes(tiff.begin(), tiff.begin() + 6), "the TIFF file ends inside its header"},
        {"big.tif", bigTiff, "a BigTIFF file, which is not read"},
        {"empty.tif", emptyDirectory, "the TIFF file's first directory is empty"},
        {"cut.webp", Bytes(webp.begin(), webp.end() - 3), "the WebP file ends before its last chunk"},
        {"junk.webp", noPicture, "the WebP file does not start with a picture"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LoadError(folder.Write(c.name, c.file)), c.error) << c.name;
    }
}

// Small files of each layout, written where the fuzz targets of the checked
// build take their seeds from (the build folder's fuzz-seeds/); each loads.
TEST(LoadTiffAndWebp, WritesSeedsForTheFuzzTargets) {
    const std::filesystem::path seeds = std::filesystem::path(IMGSCALE_BINARY_DIR) / "fuzz-seeds";
    std::filesystem::create_directories(seeds);
    QImage alpha(6, 5, QImage::Format_ARGB32);
    alpha.fill(qRgba(10, 200, 30, 128));
    const struct {
        const char* name;
        Bytes file;
    } files[] = {
        {"seed-8bit.tif", Tiff({Page(6, 5, 8, TiffCompression::None)})},
        {"seed-16bit-be.tif", Tiff({Page(6, 5, 16, TiffCompression::Deflate)}, true)},
        {"seed-packbits-pages.tif",
         Tiff({Page(6, 5, 8, TiffCompression::PackBits), Page(2, 2, 8, TiffCompression::None)}, false, false)},
        {"seed-lzw.tif", QtTiffLzw(PatternImage(6, 5))},
        {"seed-lossless.webp", Webp(PatternImage(6, 5), 100)},
        {"seed-lossy.webp", Webp(PatternImage(6, 5), 50)},
        {"seed-alpha.webp", Webp(alpha, 80)},
    };
    for (const auto& seed : files) {
        const std::string path = (seeds / seed.name).string();
        {
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char*>(seed.file.data()), std::streamsize(seed.file.size()));
        }
        CImage image;
        EXPECT_TRUE(image.LoadPictureFromFile(path)) << seed.name;
    }
}

}  // namespace
