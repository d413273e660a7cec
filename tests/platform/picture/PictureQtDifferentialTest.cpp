// Our BMP and PNG readers against Qt's decode of the same files: pixel for
// pixel over many made files (every BMP depth and coding, every PNG colour
// type, bit depth, transparency and interlacing) and over the valid
// reference pictures when they are present. Qt's picture is composed as the
// loader would draw it: straight alpha blended over the black of a new
// bitmap.
#include <gtest/gtest.h>
#include <png.h>

#include <QImage>
#include <QImageReader>
#include <filesystem>
#include <random>
#include <sstream>

#include "image/CImage.h"
#include "support/ImagePixels.h"
#include "support/PictureFixtures.h"

using namespace fixtures;

namespace {

namespace fs = std::filesystem;

// Qt's picture of the file as B, G, R rows over black; null when Qt cannot read it.
QImage QtComposed(const std::string& path) {
    QImageReader reader(QString::fromStdString(path));
    reader.setAutoTransform(true);
    // The limit is in megabytes. A picture above it would come back null, and FirstDifference has
    // nothing to compare for a null picture.
    reader.setAllocationLimit(1024);
    QImage image = reader.read();
    if (image.isNull()) return image;
    // The conversion the loader made of Qt's picture before it had readers of its own.
    if (!image.hasAlphaChannel()) {
        image.convertTo(QImage::Format_BGR888);
        return image;
    }
    // This format holds colours not yet multiplied by alpha, so the blend below applies alpha
    // exactly once.
    image.convertTo(QImage::Format_ARGB32);
    QImage out(image.width(), image.height(), QImage::Format_BGR888);
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* in = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        std::uint8_t* o = out.scanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            const unsigned a = unsigned(qAlpha(in[x]));
            // Over black the background adds nothing, so the result is c x a / 255, rounded to the
            // nearest by the 127. For c = 3 and a = 128, (384 + 127) / 255 gives 2, where plain
            // division would give 1.
            auto blend = [a](int c) { return std::uint8_t((c * a + 127) / 255); };
            o[3 * x] = blend(qBlue(in[x]));
            o[3 * x + 1] = blend(qGreen(in[x]));
            o[3 * x + 2] = blend(qRed(in[x]));
        }
    }
    return out;
}

// The first pixel where our load and Qt's differ, as text; empty when none does.
std::string FirstDifference(const std::string& path) {
    const QImage qt = QtComposed(path);
    CImage ours;
    const bool loaded = ours.LoadPictureFromFile(path);
    if (qt.isNull()) return loaded ? "" : "";  // neither, or only ours: nothing to compare
    if (!loaded) return "Qt reads it, we do not";
    // The sizes must agree before the loops below, which run over Qt's width and height and read
    // our image at the same coordinates.
    if (ours.Width() != qt.width() || ours.Height() != qt.height()) {
        return "size " + std::to_string(ours.Width()) + "x" + std::to_string(ours.Height()) + " against Qt's " +
               std::to_string(qt.width()) + "x" + std::to_string(qt.height());
    }
    for (int y = 0; y < qt.height(); ++y) {
        const std::uint8_t* row = qt.constScanLine(y);
        for (int x = 0; x < qt.width(); ++x) {
            // Both branches of QtComposed deliver B, G, R bytes, so red is the third byte of a
            // pixel.
            const Rgb theirs{row[3 * x + 2], row[3 * x + 1], row[3 * x]};
            const Rgb mine = PixelAt(ours, x, y);
            if (!(mine == theirs)) {
                std::ostringstream text;
                text << "pixel " << x << "," << y << ": " << mine << " against Qt's " << theirs;
                return text.str();
            }
        }
    }
    return {};
}

// Little-endian writers for the BMP headers made here.
void Put16(Bytes& out, std::uint32_t v) { out.insert(out.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); }
// The low half goes first, so 0x12345678 is written as 78 56 34 12.
void Put32(Bytes& out, std::uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// One kind of BMP for MakeBmp to write. With a 12-byte header the fields topDown, compression and
// masks never reach the header, so cases of that size leave them at zero, false and empty.
struct BmpCase {
    const char* name;
    int bits;
    std::uint32_t compression;  // 0, 1 (RLE8), 2 (RLE4), 3 (bit fields)
    std::uint32_t headerSize;   // 12, 40, 64, 108 or 124
    bool topDown;
    // A count above zero also goes into the header and bounds the random indices: 5 colours at 4
    // bits give indices 0 to 4.
    int colours;  // palette entries written (0: the depth's full palette for <= 8 bits)
    std::vector<std::uint32_t> masks = {};
};

// A random picture of `c`'s kind: random palette, random indices or pixel
// values; run-length files mix runs and literals. (Pixels that deltas or an
// early end skip are left to whatever memory Qt's picture had.)
Bytes MakeBmp(const BmpCase& c, int width, int height, std::mt19937& random) {
    // The core header stores width and height in 16 bits, and its palette entries have three bytes
    // instead of four.
    const bool os2Core = c.headerSize == 12;
    const int colours = c.bits <= 8 ? (c.colours > 0 ? c.colours : 1 << c.bits) : 0;
    Bytes out = {'B', 'M'};
    // Placeholder for the file size, known only once the pixels are written and patched at the
    // end.
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);  // pixel offset, patched below
    Put32(out, c.headerSize);
    if (os2Core) {
        Put16(out, std::uint32_t(width));
        Put16(out, std::uint32_t(height));
        Put16(out, 1);
        Put16(out, std::uint32_t(c.bits));
    } else {
        Put32(out, std::uint32_t(width));
        // A negative height is how a BMP says that its first stored row is the top one.
        Put32(out, std::uint32_t(c.topDown ? -height : height));
        Put16(out, 1);
        Put16(out, std::uint32_t(c.bits));
        Put32(out, c.compression);
        Put32(out, 0);
        Put32(out, 2835);
        Put32(out, 2835);
        Put32(out, c.colours > 0 ? std::uint32_t(c.colours) : 0);
        Put32(out, 0);
        // Headers of this size have their own fields for four masks. They are filled whatever the
        // compression, so a case can carry masks that compression 0 makes meaningless; a missing
        // alpha mask is written as 0.
        if (c.headerSize >= 108) {
            for (int i = 0; i < 4; ++i) Put32(out, i < int(c.masks.size()) ? c.masks[std::size_t(i)] : 0);
        }
        while (out.size() < 14 + c.headerSize) out.push_back(0);
        // A 40-byte header has no mask fields, so the masks follow it, ahead of the pixels. The
        // offset taken below counts them.
        if (c.headerSize == 40 && c.compression == 3) {
            for (std::uint32_t mask : c.masks) Put32(out, mask);
        }
    }
    for (int i = 0; i < colours; ++i) {
        for (int k = 0; k < 3; ++k) out.push_back(std::uint8_t(random()));
        if (!os2Core) out.push_back(0);
    }
    // Header size, masks and palette all move the start of the pixels, so the offset is taken only
    // here. An 8-bit file with a 40-byte header and 256 colours gives 14 + 40 + 1024 = 1078.
    const std::uint32_t offset = std::uint32_t(out.size());
    for (int i = 0; i < 4; ++i) out[10 + i] = std::uint8_t(offset >> (8 * i));
    const int maxIndex = colours > 0 ? colours - 1 : 0;
    if (c.compression == 1 || c.compression == 2) {
        const bool four = c.compression == 2;
        // No run or literal crosses the end of a row: each length is drawn from the pixels left,
        // and x reaches the width exactly.
        for (int line = 0; line < height; ++line) {
            int x = 0;
            while (x < width) {
                const int left = width - x;
                const int kind = int(random() % 2);
                // A literal needs at least three pixels, because a zero byte followed by 0, 1 or 2
                // means end of line, end of bitmap or delta. With one or two pixels left, only a
                // run will do.
                if (kind == 0 || left < 3) {  // a run
                    const int n = 1 + int(random() % std::min(left, 40));
                    const int index = int(random() % (maxIndex + 1));
                    // In RLE4 the second byte holds two indices that alternate along the run, the
                    // high half first; in RLE8 it is a single index.
                    out.insert(out.end(), {std::uint8_t(n),
                                           std::uint8_t(four ? index << 4 | int(random() % (maxIndex + 1)) : index)});
                    x += n;
                } else if (kind == 1) {  // literal pixels
                    // The length lies between 3 and the pixels left: with 3 left the remainder is
                    // taken by 1 and n is 3, and with 40 left n is at most 32.
                    const int n = 3 + int(random() % std::min(left - 2, 30));
                    out.insert(out.end(), {0, std::uint8_t(n)});
                    // RLE4 packs two pixels to a byte, so 5 pixels take 3 bytes.
                    std::size_t bytes = four ? std::size_t(n + 1) / 2 : std::size_t(n);
                    for (std::size_t i = 0; i < bytes; ++i) {
                        const int a = int(random() % (maxIndex + 1)), b = int(random() % (maxIndex + 1));
                        out.push_back(std::uint8_t(four ? a << 4 | b : a));
                    }
                    // Literal data fills whole 16-bit words. Without the padding byte the decoder
                    // would read the next code one byte off.
                    if (bytes & 1) out.push_back(0);
                    x += n;
                }
            }
            out.insert(out.end(), {0, 0});
        }
        out.insert(out.end(), {0, 1});
    } else {
        // Rows are padded to a multiple of four bytes: 7 pixels of 24 bits are 21 bytes, and (168
        // + 31) / 32 * 4 gives 24.
        const std::size_t rowBytes = (std::size_t(width) * c.bits + 31) / 32 * 4;
        for (int row = 0; row < height; ++row) {
            Bytes line(rowBytes, 0);
            if (c.bits <= 8) {
                for (int x = 0; x < width; ++x) {
                    const unsigned index = unsigned(random() % unsigned(maxIndex + 1));
                    const int bit = x * c.bits;
                    // The leftmost pixel sits in the highest bits. At 4 bits, x = 3 starts at bit
                    // 12, which is byte 1 with a shift of 0, the low half.
                    line[std::size_t(bit / 8)] |= std::uint8_t(index << (8 - c.bits - bit % 8));
                }
            } else {
                // Only the bytes that hold pixels are random; the padding stays zero.
                for (std::size_t i = 0; i < std::size_t(width) * c.bits / 8; ++i) line[i] = std::uint8_t(random());
            }
            out.insert(out.end(), line.begin(), line.end());
        }
    }
    const std::uint32_t size = std::uint32_t(out.size());
    for (int i = 0; i < 4; ++i) out[2 + i] = std::uint8_t(size >> (8 * i));
    return out;
}

// Every kind is written at every size, and our load must succeed before the pixels are compared.
TEST(BmpAgainstQt, EveryDepthAndCodingGivesQtsPixels) {
    const std::vector<std::uint32_t> bytes8 = {0x00FF0000, 0x0000FF00, 0x000000FF};
    const BmpCase cases[] = {
        {"1-bit", 1, 0, 40, false, 0},
        {"1-bit top-down", 1, 0, 40, true, 0},
        {"4-bit", 4, 0, 40, false, 0},
        {"4-bit, 5 colours", 4, 0, 40, false, 5},
        {"8-bit", 8, 0, 40, false, 0},
        {"8-bit, 20 colours", 8, 0, 40, false, 20},
        {"8-bit top-down", 8, 0, 40, true, 0},
        {"8-bit OS/2 core header", 8, 0, 12, false, 0},
        {"4-bit OS/2 core header", 4, 0, 12, false, 0},
        {"8-bit OS/2 2.x header", 8, 0, 64, false, 0},
        {"8-bit version 4 header", 8, 0, 108, false, 0},
        {"8-bit version 5 header", 8, 0, 124, false, 0},
        {"RLE8", 8, 1, 40, false, 0},
        {"RLE8, 30 colours", 8, 1, 40, false, 30},
        {"RLE4", 4, 2, 40, false, 0},
        {"24-bit", 24, 0, 40, false, 0},
        {"24-bit top-down", 24, 0, 40, true, 0},
        {"24-bit OS/2 core header", 24, 0, 12, false, 0},
        {"24-bit version 5 header", 24, 0, 124, false, 0},
        {"32-bit", 32, 0, 40, false, 0},
        {"32-bit top-down", 32, 0, 40, true, 0},
        {"32-bit bit fields", 32, 3, 40, false, 0, bytes8},
        {"32-bit bit fields, other order", 32, 3, 40, false, 0, {0x000000FF, 0x00FF0000, 0x0000FF00}},
        {"32-bit version 5 bit fields", 32, 3, 124, false, 0, bytes8},
        {"32-bit version 5 bit fields with alpha",
         32,
         3,
         124,
         false,
         0,
         {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}},
        {"32-bit version 4, no bit fields", 32, 0, 108, false, 0, {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}},
    };
    const FixtureFolder folder;
    // A fixed seed, with raw generator values and no library distribution, gives the same files on
    // every run and platform. Adding or moving a case changes the random content of the cases
    // after it.
    std::mt19937 random(11);
    // Odd widths exercise row padding and partly used bytes: 33 pixels at 1 bit need 5 bytes in a
    // row of 8.
    const int sizes[][2] = {{1, 1}, {7, 3}, {33, 17}, {64, 9}, {5, 40}};
    for (const BmpCase& c : cases) {
        for (const auto& size : sizes) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(size[0]) + "x" + std::to_string(size[1]));
            const std::string path = folder.Write("case.bmp", MakeBmp(c, size[0], size[1], random));
            CImage image;
            ASSERT_TRUE(image.LoadPictureFromFile(path));
            // FirstDifference also returns an empty text when Qt cannot read the file, so this
            // makes sure that a comparison really took place.
            ASSERT_FALSE(QtComposed(path).isNull());
            EXPECT_EQ(FirstDifference(path), "");
        }
    }
}

// A PNG through libpng of every sample layout, random samples.
Bytes MakePng(int width, int height, int colourType, int depth, bool interlaced, bool transparency,
              std::mt19937& random) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    Bytes out;
    // libpng hands over the encoded file in pieces, and each is appended to `out`, which must
    // therefore outlive the write struct.
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            auto* bytes = static_cast<Bytes*>(png_get_io_ptr(p));
            bytes->insert(bytes->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), depth, colourType,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // At 8 bits the palette stops at 200 entries, so not every byte value is a valid index; the
    // lower depths get their full 2, 4 or 16.
    const int entries = colourType == PNG_COLOR_TYPE_PALETTE ? std::min(1 << depth, 200) : 0;
    // At least one element is kept, so the pointers passed to libpng are valid for types without a
    // palette as well.
    std::vector<png_color> palette(std::size_t(std::max(entries, 1)));
    for (png_color& c : palette) c = png_color{std::uint8_t(random()), std::uint8_t(random()), std::uint8_t(random())};
    if (entries > 0) png_set_PLTE(png, info, palette.data(), entries);
    std::vector<png_byte> alphas(std::size_t(std::max(entries, 1)));
    for (png_byte& a : alphas) a = png_byte(random());
    png_color_16 key{};
    // The largest sample of this depth. Key values are drawn from 0 to `top`, since a larger one
    // could not occur in the picture.
    const int top = (1 << depth) - 1;
    key.gray = png_uint_16(random() % (top + 1));
    key.red = png_uint_16(random() % (top + 1)), key.green = png_uint_16(random() % (top + 1));
    key.blue = png_uint_16(random() % (top + 1));
    // Palette pictures use the alphas, grey and RGB ones the key. Only the first half of the
    // palette gets an alpha; entries beyond the list count as opaque. This has to come before
    // png_write_info, which writes the chunk.
    if (transparency) png_set_tRNS(png, info, alphas.data(), std::max(entries / 2, 1), &key);
    png_write_info(png, info);
    const int channels = colourType == 0 || colourType == 3 ? 1 : colourType == 4 ? 2 : colourType == 2 ? 3 : 4;
    // Samples are packed and the row rounded up to whole bytes: 13 pixels at 1 bit take (13 + 7) /
    // 8 = 2 bytes.
    const std::size_t rowBytes = (std::size_t(width) * channels * depth + 7) / 8;
    // All rows are made up front and the vector never grows, so the pointers collected below stay
    // valid until the picture is written.
    std::vector<Bytes> rows(std::size_t(height), Bytes(rowBytes, 0));
    std::vector<png_bytep> pointers;
    for (Bytes& row : rows) {
        for (std::size_t i = 0; i < rowBytes; ++i) row[i] = std::uint8_t(random());
        if (colourType == 3) {  // indices within the palette
            for (int x = 0; x < width; ++x) {
                const int bit = x * depth;
                const unsigned index = unsigned(random() % unsigned(entries));
                // The random bits of this pixel are cleared before its index is put in. At depth
                // 2, x = 5 starts at bit 10, so the mask is 3 << 4 in byte 1.
                row[std::size_t(bit / 8)] &= std::uint8_t(~(top << (8 - depth - bit % 8)));
                row[std::size_t(bit / 8)] |= std::uint8_t(index << (8 - depth - bit % 8));
            }
        }
        // Some pixels on the transparent key.
        if (transparency && colourType == 0 && depth == 8) row[0] = std::uint8_t(key.gray);
        pointers.push_back(row.data());
    }
    // The whole picture is passed at once because Adam7 goes over the rows in several passes,
    // which libpng runs itself here.
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// One generator feeds all the combinations, so each file has its own samples, palette and key.
// Combinations are skipped before MakePng is called and draw nothing from it.
TEST(PngAgainstQt, EveryColourTypeDepthAndInterlacingGivesQtsPixels) {
    struct Layout {
        int colourType;
        std::vector<int> depths;
    };
    const Layout layouts[] = {
        {PNG_COLOR_TYPE_GRAY, {1, 2, 4, 8, 16}}, {PNG_COLOR_TYPE_RGB, {8, 16}},
        {PNG_COLOR_TYPE_PALETTE, {1, 2, 4, 8}},  {PNG_COLOR_TYPE_GRAY_ALPHA, {8, 16}},
        {PNG_COLOR_TYPE_RGB_ALPHA, {8, 16}},
    };
    const FixtureFolder folder;
    std::mt19937 random(5);
    for (const Layout& layout : layouts) {
        for (int depth : layout.depths) {
            for (bool interlaced : {false, true}) {
                for (bool transparency : {false, true}) {
                    // PNG does not allow a tRNS chunk in colour types that already have an alpha
                    // channel.
                    if (transparency && (layout.colourType & PNG_COLOR_MASK_ALPHA)) continue;
                    // Qt makes 16-bit RGB pixels partly transparent when a
                    // tRNS key is present, whatever the key; we keep every
                    // pixel but the key's opaque, as the format says.
                    if (transparency && layout.colourType == PNG_COLOR_TYPE_RGB && depth == 16) continue;
                    // At 1 x 1 an interlaced picture has pixels in its first pass only, and the
                    // other passes are empty.
                    for (const auto& size : {std::pair{1, 1}, std::pair{13, 7}, std::pair{40, 33}}) {
                        SCOPED_TRACE("colour type " + std::to_string(layout.colourType) + ", " + std::to_string(depth) +
                                     " bits" + (interlaced ? ", interlaced" : "") + (transparency ? ", tRNS" : "") +
                                     ", " + std::to_string(size.first) + "x" + std::to_string(size.second));
                        const std::string path =
                            folder.Write("case.png", MakePng(size.first, size.second, layout.colourType, depth,
                                                             interlaced, transparency, random));
                        ASSERT_FALSE(QtComposed(path).isNull());
                        EXPECT_EQ(FirstDifference(path), "");
                    }
                }
            }
        }
    }
}

// The valid reference BMPs (16-bit ones aside: Qt shifts their channels,
// we widen them) decode as Qt decodes them.
TEST(BmpAgainstQt, TheValidReferenceBmpsGiveQtsPixels) {
    const fs::path shared = IMGSCALE_SHARED_PICTURES;
    if (!fs::is_directory(shared / "real/bmp")) GTEST_SKIP() << "no reference pictures at " << shared;
    int compared = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(shared / "real/bmp")) {
        if (!entry.is_regular_file()) continue;
        const std::string name = entry.path().filename().string();
        // The depth is judged by the file name alone, so any name containing 16 is passed over.
        if (name.find("16") != std::string::npos) continue;
        SCOPED_TRACE(entry.path().string());
        EXPECT_EQ(FirstDifference(entry.path().string()), "");
        ++compared;
    }
    // Guards against a folder that exists but holds few or no files, where the loop alone would
    // pass without having checked much.
    EXPECT_GT(compared, 20);
}

}  // namespace
