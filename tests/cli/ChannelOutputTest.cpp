// imgscale-cli on pictures with transparency and grey pictures: a table of
// inputs (every kind of alpha the loader reads, every kind of grey) against
// what each output format holds (alpha values, flattened colour, grey or
// colour), and opaque colour pictures, whose files must be the bytes the
// bitmap path (the window's loader, the catalogue's method, the encoder)
// gives.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <cmath>
#include <functional>
#include <regex>

#include "fileio/PictureEncoders.h"
#include "image/CImage.h"
#include "resize/Methods.h"
#include "support/CliTestSupport.h"
#include "support/PictureFixtures.h"
#include "support/TiffWebpFixtures.h"

namespace {

using namespace clitest;
using fixtures::Bytes;

// The default alpha is opaque, so a pixel given only r, g and b hides nothing.
struct Rgba {
    int r = 0, g = 0, b = 0, a = 255;
};

// 12 x 8 pixels: opaque, transparent and partly transparent pixels, with
// colour under the transparent ones.
Rgba AlphaPattern(int x, int y) {
    // The tests run in order, so a pixel that meets both conditions is transparent: (0, 0) gives
    // 0, (1, 2) gives 255. The rest get 40 + 17 * k with k from 0 to 11, so 40 to 227, which never
    // meets 0 or 255. Pixel (1, 0) has k = 3 and alpha 91.
    const int a = (x + y) % 4 == 0 ? 0 : (x + 2 * y) % 5 == 0 ? 255 : 40 + 17 * ((x * 3 + y) % 12);
    return {(x * 41 + 7) % 256, (y * 29 + 100) % 256, (x * y * 13 + 50) % 256, a};
}

// The same with grey colour.
Rgba GreyAlphaPattern(int x, int y) {
    // Red is repeated in all three channels and the alpha is kept, so the grey and colour inputs
    // are transparent at the same places.
    const Rgba c = AlphaPattern(x, y);
    return {c.r, c.r, c.r, c.a};
}

// Every patterned fixture here has this size, and the checking loops run over exactly twice it, 24
// x 16.
constexpr int kWidth = 12, kHeight = 8;

// Draws a pattern into a Qt picture, the common start of the PNG, TIFF and WebP inputs.
QImage ImageOf(const std::function<Rgba(int, int)>& pixel) {
    // ARGB32 is not premultiplied, so the colour under alpha 0 is stored as given. A premultiplied
    // format would lose it, and would round the colour of partly transparent pixels.
    QImage image(kWidth, kHeight, QImage::Format_ARGB32);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const Rgba c = pixel(x, y);
            image.setPixel(x, y, qRgba(c.r, c.g, c.b, c.a));
        }
    }
    return image;
}

// A 32-bit BMP with a BITMAPV4HEADER and an alpha mask, top row first.
Bytes Bmp32WithAlpha(const std::function<Rgba(int, int)>& pixel) {
    Bytes out;
    // Appends the low bytes of a value, lowest first, as BMP wants: put(32, 2) gives 0x20, 0x00.
    auto put = [&](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(std::uint8_t(value >> (8 * i)));
    };
    // Four bytes a pixel make each row a multiple of four bytes, so no row padding is needed: 12 *
    // 8 * 4 = 384.
    const std::uint32_t pixels = std::uint32_t(kWidth * kHeight * 4);
    out.push_back('B'), out.push_back('M');
    // The file header is 14 bytes and the V4 header 108, so the pixels start at 122 and the file
    // is 506 bytes long.
    put(14 + 108 + pixels, 4), put(0, 4), put(14 + 108, 4);
    // The negative height marks the rows as stored top first. As an unsigned value it wraps to
    // 0xFFFFFFF8, the two's complement form of -8, and the loop below must therefore write row 0
    // first.
    put(108, 4), put(kWidth, 4), put(std::uint32_t(-kHeight), 4), put(1, 2), put(32, 2), put(3, 4);  // BI_BITFIELDS
    put(pixels, 4), put(2835, 4), put(2835, 4), put(0, 4), put(0, 4);
    // The masks for red, green, blue and alpha, in that order. They must agree with the shifts
    // used for the pixels below.
    put(0x00FF0000, 4), put(0x0000FF00, 4), put(0x000000FF, 4), put(0xFF000000, 4);
    put(0x73524742, 4);                      // 'sRGB'
    // Nine endpoint values and three gammas, 48 bytes, bring the header to the 108 bytes it
    // declares.
    for (int i = 0; i < 12; ++i) put(0, 4);  // endpoints and gamma
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const Rgba c = pixel(x, y);
            // Alpha sits in the top byte, so the bytes in the file run blue, green, red, alpha.
            put(std::uint32_t(c.b) | std::uint32_t(c.g) << 8 | std::uint32_t(c.r) << 16 | std::uint32_t(c.a) << 24, 4);
        }
    }
    return out;
}

// A grey and alpha PNG through the project's encoder (its bytes are checked
// by libpng in the encoder's tests).
Bytes GreyAlphaPng(const std::function<Rgba(int, int)>& pixel) {
    // Two samples a pixel, grey then alpha. Only red is read as the grey, so the pattern passed in
    // must have equal channels.
    std::vector<std::uint8_t> samples;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const Rgba c = pixel(x, y);
            samples.push_back(std::uint8_t(c.r));
            samples.push_back(std::uint8_t(c.a));
        }
    }
    Bytes file;
    // A row is 24 bytes, two for each of 12 pixels, and the last field gives the two channels. The
    // buffer only points into samples, which must outlive the call.
    const fileio::PixelBuffer buffer{samples.data(), kWidth, kHeight, 2 * kWidth, 2};
    // The encoder hands over its output through the callback, possibly in pieces, so each piece is
    // appended. Returning true lets it go on.
    EXPECT_TRUE(fileio::WritePng(buffer, 6, 1, [&](const std::uint8_t* data, std::size_t size) {
        file.insert(file.end(), data, data + size);
        return true;
    }));
    return file;
}

// Encodes through Qt into memory. A failed save is reported as a test failure, yet the bytes
// collected so far are still returned.
Bytes QtBytes(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format));
    return Bytes(bytes.begin(), bytes.end());
}

// The GIF fixture's four colours, index 2 transparent.
const std::vector<fixtures::Rgb> kGifPalette = {{200, 10, 10}, {10, 200, 10}, {0, 0, 0}, {30, 40, 250}};
// Cycles through the four palette entries along a row and shifts by three a row: (2, 0) and (3, 1)
// both give index 2, the transparent one.
int GifIndex(int x, int y) { return (x + 3 * y) % 4; }
// The expected pixel for both palette inputs, the GIF and the tRNS PNG. Index 2 must stay the
// transparent one in all three places.
Rgba GifPixel(int x, int y) {
    const fixtures::Rgb c = kGifPalette[std::size_t(GifIndex(x, y))];
    return {c.r, c.g, c.b, GifIndex(x, y) == 2 ? 0 : 255};
}
Bytes GifWithTransparency() {
    std::vector<std::uint8_t> indices;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) indices.push_back(std::uint8_t(GifIndex(x, y)));
    }
    return fixtures::Gif(kWidth, kHeight, kGifPalette, indices, 2);
}

// A palette PNG whose transparency is a tRNS chunk.
Bytes PalettePngWithTrns() {
    QImage image(kWidth, kHeight, QImage::Format_Indexed8);
    // Repeats kGifPalette in Qt's form, with alpha 0 at index 2. The two must be changed together,
    // since this file is checked against GifPixel.
    image.setColorTable({qRgba(200, 10, 10, 255), qRgba(10, 200, 10, 255), qRgba(0, 0, 0, 0), qRgba(30, 40, 250, 255)});
    for (int y = 0; y < kHeight; ++y) {
        // In an indexed picture setPixel takes a palette index, not a colour.
        for (int x = 0; x < kWidth; ++x) image.setPixel(x, y, uint(GifIndex(x, y)));
    }
    return QtBytes(image, "PNG");
}

// A grey and alpha TIFF of the pattern, Deflate-compressed; premultiplied, it
// stores each grey times its alpha, rounded.
Bytes GreyAlphaTiff(fixtures::TiffAlpha alpha) {
    fixtures::TiffPage page;
    page.width = kWidth, page.height = kHeight;
    page.greyAlpha = alpha;
    page.compression = fixtures::TiffCompression::Deflate;
    page.sample = [alpha](int x, int y) {
        const Rgba c = GreyAlphaPattern(x, y);
        // Adding 127 before the division rounds to nearest. At (2, 0) the grey is 89 and the alpha
        // 142, so 12638 / 255 is stored as 50.
        const int grey = alpha == fixtures::TiffAlpha::Premultiplied ? (c.r * c.a + 127) / 255 : c.r;
        // Samples are 16 bits wide here, so the 8-bit values go into the high byte. The third
        // sample stays 0, as grey and alpha need only two.
        return std::array<std::uint16_t, 3>{std::uint16_t(grey << 8), std::uint16_t(c.a << 8), 0};
    };
    return fixtures::Tiff({page});
}

// What a premultiplied grey and alpha TIFF of the pattern gives: the stored
// grey divided by its alpha, to the nearest level.
Rgba PremultipliedGreyAlphaPattern(int x, int y) {
    const Rgba c = GreyAlphaPattern(x, y);
    // Without this case the division below would divide by zero. The grey of such a pixel cannot
    // be recovered from a stored 0 anyway.
    if (c.a == 0) return {0, 0, 0, 0};
    // Must be the same rounding as in GreyAlphaTiff, or the expected values drift from the file.
    const int stored = (c.r * c.a + 127) / 255;
    // The trip through premultiplied storage is not exact: at (2, 0) the stored 50 gives 50 * 255
    // / 142 = 89.79, so 90 is expected where the pattern had 89.
    const int grey = std::min(255, int(std::lround(stored * 255.0 / c.a)));
    return {grey, grey, grey, c.a};
}

// One row of the input table: how to make the file, what each decoded pixel should be, and whether
// the output should stay grey. An empty pixel function means the expected values are read from the
// file through Qt instead.
struct AlphaInput {
    const char* name;
    std::function<Bytes()> file;
    std::function<Rgba(int, int)> pixel;
    bool grey;
};

// The extension in each name becomes the extension of the file written to disk. The file functions
// run only when a test calls them.
std::vector<AlphaInput> AlphaInputs() {
    return {
        {"rgba.png", [] { return QtBytes(ImageOf(AlphaPattern), "PNG"); }, AlphaPattern, false},
        {"trns.png", PalettePngWithTrns, GifPixel, false},
        {"greyalpha.png", [] { return GreyAlphaPng(GreyAlphaPattern); }, GreyAlphaPattern, true},
        {"alpha-bmp.bmp", [] { return Bmp32WithAlpha(AlphaPattern); }, AlphaPattern, false},
        {"transparent.gif", GifWithTransparency, GifPixel, false},
        // Qt's TIFF writer stores the colour premultiplied: its partly
        // transparent pixels come back as Qt reads them.
        {"alpha-tif.tif", [] { return fixtures::QtTiffLzw(ImageOf(AlphaPattern)); }, nullptr, false},
        {"greyalpha-tif.tif", [] { return GreyAlphaTiff(fixtures::TiffAlpha::Straight); }, GreyAlphaPattern, true},
        {"greyalpha-premultiplied-tif.tif", [] { return GreyAlphaTiff(fixtures::TiffAlpha::Premultiplied); },
         PremultipliedGreyAlphaPattern, true},
        {"alpha-webp.webp", [] { return fixtures::Webp(ImageOf(AlphaPattern), 100); }, AlphaPattern, false},
    };
}

// The colour type follows 8 bytes of signature, 8 of chunk length and name, 8 of width and height,
// and 1 of bit depth, so it is byte 25. The values met here are 0 grey, 2 colour, 4 grey with
// alpha and 6 colour with alpha. A file too short to hold it gives -1, which matches none of them.
int PngColourType(const Bytes& png) { return png.size() > 25 ? png[25] : -1; }

// Converts whatever the file holds to straight ARGB32, so grey, palette and colour files can be
// compared alike. It hides the stored format, which is why the tests check the colour type
// separately.
QImage ReadBack(const std::string& path) {
    QImage image(QString::fromStdString(path));
    return image.convertToFormat(QImage::Format_ARGB32);
}

// Blends one channel, rounded to nearest: colour 48 with alpha 91 over 255 is (4368 + 41820 + 127)
// / 255 = 181. Alpha 0 gives exactly the background and alpha 255 exactly the colour, so the
// colour hidden under transparent pixels has no influence.
int Over(int colour, int alpha, int background) { return (colour * alpha + background * (255 - alpha) + 127) / 255; }

// Nearest at twice the size copies each source pixel into a 2 x 2 block:
// PNG keeps colour and alpha, BMP and JPEG flatten over the background.
TEST(CliChannels, EveryKindOfAlphaIsKeptInPngAndFlattenedElsewhere) {
    ScratchFolder folder;
    for (const AlphaInput& input : AlphaInputs()) {
        SCOPED_TRACE(input.name);
        const std::string source = folder.Path(input.name);
        WriteBytes(source, input.file());
        std::function<Rgba(int, int)> pixel = input.pixel;
        if (!pixel) {
            const QImage decoded = ReadBack(source);
            // The lambda holds its own QImage, because decoded goes out of scope before pixel is
            // used.
            pixel = [decoded](int x, int y) {
                const QRgb c = decoded.pixel(x, y);
                return Rgba{qRed(c), qGreen(c), qBlue(c), qAlpha(c)};
            };
        }
        // No size option is given, so the default of doubling applies, which the divisions by 2
        // below rely on.
        const CliRun png = RunCli({"resize", source, folder.Path("out.png"), "--method", "nearest"});
        ASSERT_EQ(png.exitCode, 0) << png.err;
        EXPECT_EQ(png.err, "");
        // Grey input must give grey with alpha, not colour with alpha whose channels happen to be
        // equal.
        EXPECT_EQ(PngColourType(ReadFileBytes(folder.Path("out.png"))), input.grey ? 4 : 6);
        const QImage kept = ReadBack(folder.Path("out.png"));
        // Stops here on an unreadable file or a wrong width, before pixels outside the picture are
        // asked for.
        ASSERT_EQ(kept.width(), 2 * kWidth);
        for (int y = 0; y < 2 * kHeight; ++y) {
            for (int x = 0; x < 2 * kWidth; ++x) {
                const Rgba want = pixel(x / 2, y / 2);
                const QRgb got = kept.pixel(x, y);
                ASSERT_EQ(qAlpha(got), want.a) << x << "," << y;
                // The colour of a fully transparent pixel is not part of what is checked, since
                // some inputs, such as premultiplied ones, cannot keep it.
                if (want.a == 0) continue;
                ASSERT_EQ(qRed(got), want.r) << x << "," << y;
                ASSERT_EQ(qGreen(got), want.g) << x << "," << y;
                ASSERT_EQ(qBlue(got), want.b) << x << "," << y;
            }
        }

        // The empty string stands for leaving the option out, which tests the default background.
        for (const char* background : {"", "ff8000"}) {
            std::vector<std::string> arguments = {"resize", source, folder.Path("out.bmp"), "--method", "nearest"};
            if (*background) arguments.insert(arguments.end(), {"--background", background});
            const CliRun bmp = RunCli(arguments);
            ASSERT_EQ(bmp.exitCode, 0) << bmp.err;
            // Only the start of the note is compared, as the colour named after it differs between
            // the two rounds.
            EXPECT_NE(bmp.err.find("note: transparency flattened over "), std::string::npos) << bmp.err;
            const Picture flat = ReadBmpFile(folder.Path("out.bmp"));
            ASSERT_EQ(flat.width, 2 * kWidth);
            // White by default; ff8000 is red 255, green 128, blue 0.
            const int red = 255, green = *background ? 128 : 255, blue = *background ? 0 : 255;
            for (int y = 0; y < 2 * kHeight; ++y) {
                for (int x = 0; x < 2 * kWidth; ++x) {
                    const Rgba want = pixel(x / 2, y / 2);
                    const std::uint8_t* got = flat.At(x, y);
                    // The picture's bytes run blue, green, red, so red is at index 2.
                    ASSERT_EQ(int(got[2]), Over(want.r, want.a, red)) << x << "," << y << " over " << background;
                    ASSERT_EQ(int(got[1]), Over(want.g, want.a, green)) << x << "," << y << " over " << background;
                    ASSERT_EQ(int(got[0]), Over(want.b, want.a, blue)) << x << "," << y << " over " << background;
                }
            }
        }

        // Grey and alpha over white stays grey in a JPEG; over orange it is colour.
        for (const char* background : {"white", "#FF8000"}) {
            // Uses the default method and only counts channels, since JPEG does not keep exact
            // values. The colour is given as a name and with a # and capitals, where the BMP round
            // used bare lower-case digits.
            const CliRun jpeg = RunCli({"resize", source, folder.Path("out.jpg"), "--background", background});
            ASSERT_EQ(jpeg.exitCode, 0) << jpeg.err;
            int components = 0;
            // 0xC0 is the marker of a baseline JPEG frame, whose header holds the number of
            // components.
            ASSERT_TRUE(fixtures::HasFrame(ReadFileBytes(folder.Path("out.jpg")), 0xC0, &components));
            EXPECT_EQ(components, input.grey && std::string(background) == "white" ? 1 : 3) << background;
        }
    }
}

// A 32-bit BMP whose alpha bytes are all 0 was written without alpha: it
// gives its colour, opaque, where drawing it over a bitmap shows nothing.
TEST(CliChannels, ABmpWithAlphaZeroEverywhereIsOpaque) {
    ScratchFolder folder;
    // Keeps the pattern's colours but clears every alpha, so the transparent and opaque pixels can
    // no longer be told apart.
    const auto unset = [](int x, int y) {
        Rgba c = AlphaPattern(x, y);
        c.a = 0;
        return c;
    };
    WriteBytes(folder.Path("unset.bmp"), Bmp32WithAlpha(unset));
    const CliRun run = RunCli({"resize", folder.Path("unset.bmp"), folder.Path("out.png"), "--method", "nearest"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Type 2 is colour without alpha, so the picture came out opaque and the loop below needs to
    // compare colours only.
    EXPECT_EQ(PngColourType(ReadFileBytes(folder.Path("out.png"))), 2);
    const QImage result = ReadBack(folder.Path("out.png"));
    for (int y = 0; y < 2 * kHeight; ++y) {
        for (int x = 0; x < 2 * kWidth; ++x) {
            const Rgba want = unset(x / 2, y / 2);
            const QRgb got = result.pixel(x, y);
            ASSERT_EQ(qRed(got), want.r) << x << "," << y;
            ASSERT_EQ(qGreen(got), want.g) << x << "," << y;
            ASSERT_EQ(qBlue(got), want.b) << x << "," << y;
        }
    }
}

// Four bytes a pixel make a row that a bitmap holds too long for the rest:
// refused before anything is resampled.
TEST(CliChannels, ARowTooLongWithItsAlphaIsRefused) {
    ScratchFolder folder;
    WriteBytes(folder.Path("rgba.png"), QtBytes(ImageOf(AlphaPattern), "PNG"));
    // The width is chosen to lie between the two limits: 700000000 * 3 = 2100000000 bytes would
    // fit in a signed 32-bit row size, while 700000000 * 4 = 2800000000 does not. Only counting
    // the alpha byte makes it too long.
    const CliRun run = RunCli({"resize", folder.Path("rgba.png"), folder.Path("out.png"), "--size", "700000000x1"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "imgscale-cli: cannot resize '" + folder.Path("rgba.png") +
                           "' to 700000000x1: too large (a row of 2800000000 bytes; the limit is 2147483647)\n");
    EXPECT_FALSE(FileExists(folder.Path("out.png")));
}

// A batch that flattens several pictures says so once.
TEST(CliChannels, ABatchSaysOnceThatItFlattened) {
    ScratchFolder folder;
    std::vector<std::string> arguments = {"resize"};
    for (const AlphaInput& input : AlphaInputs()) {
        WriteBytes(folder.Path(input.name), input.file());
        arguments.push_back(folder.Path(input.name));
    }
    // Every input has transparency and JPEG holds none, so each file is flattened. Three jobs make
    // the single note hold across workers too.
    arguments.insert(arguments.end(), {"--output-dir", folder.Path("out"), "--format", "jpeg", "--jobs", "3"});
    const CliRun run = RunCli(arguments);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::size_t notes = 0;
    // Starting the next search one past the last hit counts every occurrence and ends when none is
    // left.
    for (std::size_t at = run.err.find("note:"); at != std::string::npos; at = run.err.find("note:", at + 1)) ++notes;
    EXPECT_EQ(notes, 1u) << run.err;
    EXPECT_EQ(run.err,
              "imgscale-cli: note: transparency flattened over white (#ffffff): JPEG and BMP files hold "
              "no alpha (--background sets the colour)\n");
    // --quiet prints errors only.
    arguments.push_back("--quiet");
    const CliRun quiet = RunCli(arguments);
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_EQ(quiet.err, "");
}

// A red disc on transparent green, enlarged 4 times by each smooth method:
// where the result shows anything it is pure red.
TEST(CliChannels, NoGreenFringeAroundARedShapeOnTransparentGreen) {
    ScratchFolder folder;
    QImage disc(32, 24, QImage::Format_ARGB32);
    for (int y = 0; y < 24; ++y) {
        for (int x = 0; x < 32; ++x) {
            // Full cover up to 7 pixels from the centre, none from 8 on, and a linear edge
            // between. At (23, 11) the distance is about 7.52, which gives a cover of 0.48 and
            // alpha 123.
            const double cover = std::clamp(8.0 - std::hypot(x - 15.5, y - 11.5), 0.0, 1.0);
            const int alpha = int(std::lround(255 * cover));
            // The green must lie right beside the red edge with alpha 0. Resampling colour without
            // weighting it by alpha would mix it in there.
            disc.setPixel(x, y, alpha > 0 ? qRgba(255, 0, 0, alpha) : qRgba(0, 255, 0, 0));
        }
    }
    WriteBytes(folder.Path("logo.png"), QtBytes(disc, "PNG"));
    // Nearest is left out because it copies pixels and cannot mix neighbours.
    for (const char* method : {"halftone", "bilinear", "bicubic", "lanczos3"}) {
        const CliRun run =
            RunCli({"resize", folder.Path("logo.png"), folder.Path("big.png"), "--scale", "4", "--method", method});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const QImage big = ReadBack(folder.Path("big.png"));
        int partial = 0;
        for (int y = 0; y < big.height(); ++y) {
            for (int x = 0; x < big.width(); ++x) {
                const QRgb p = big.pixel(x, y);
                // A pixel with alpha 0 shows nothing, so its colour may be anything.
                if (qAlpha(p) == 0) continue;
                if (qAlpha(p) < 255) ++partial;
                ASSERT_EQ(qRed(p), 255) << method << " at " << x << "," << y;
                ASSERT_EQ(qGreen(p), 0) << method << " at " << x << "," << y;
            }
        }
        // Makes sure there really is a soft edge. A result with only transparent and opaque pixels
        // would pass the colour checks without testing the blend.
        EXPECT_GT(partial, 100) << method;
    }
}

struct GreyInput {
    const char* name;
    std::function<Bytes()> file;
};

QImage GreyImage() {
    QImage image(kWidth, kHeight, QImage::Format_Grayscale8);
    for (int y = 0; y < kHeight; ++y) {
        // Writes the grey byte straight into the row, as Grayscale8 has one byte a pixel. The sum
        // wraps at 256: (7, 0) gives 259 % 256 = 3.
        for (int x = 0; x < kWidth; ++x) image.scanLine(y)[x] = std::uint8_t((x * 37 + y * 11) % 256);
    }
    return image;
}

std::vector<GreyInput> GreyInputs() {
    return {
        {"grey.png", [] { return QtBytes(GreyImage(), "PNG"); }},
        {"grey.jpg", [] { return QtBytes(GreyImage(), "JPG"); }},
        {"grey.bmp",
         [] {
             std::vector<fixtures::Rgb> palette;
             // Entry i is grey i, so an index is its own grey level, and the indices below can
             // repeat GreyImage's formula to hold the same picture.
             for (int i = 0; i < 256; ++i) palette.push_back({std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)});
             std::vector<std::uint8_t> indices;
             for (int y = 0; y < kHeight; ++y) {
                 for (int x = 0; x < kWidth; ++x) indices.push_back(std::uint8_t((x * 37 + y * 11) % 256));
             }
             return fixtures::Bmp8(kWidth, kHeight, palette, indices);
         }},
    };
}

// The bytes the bitmap path writes: the window's loader, the method's
// bitmap entry and the encoder with the defaults.
Bytes BitmapPathBytes(const std::string& input, const char* method, fileio::OutputFormat format) {
    CImage source;
    EXPECT_TRUE(source.LoadPictureFromFile(input));
    // The result of FindMethod is dereferenced unchecked, so the name must be one the catalogue
    // knows.
    const ImageResize::Method& m = ImageResize::Methods()[*ImageResize::FindMethod(method)];
    // Doubles both sides to match the default size of the command, which the callers leave unset.
    const std::shared_ptr<CImage> result = m.resize(source, 2 * source.Width(), 2 * source.Height());
    Bytes bytes;
    // Points into the resized picture's memory, so result must stay alive until the encoder
    // returns. The channel count is left at its default.
    const fileio::PixelBuffer buffer{result->Pointer(), result->Width(), result->Height(), result->Stride()};
    EXPECT_TRUE(fileio::EncodePicture(format, {}, buffer, [&](const std::uint8_t* data, std::size_t size) {
        bytes.insert(bytes.end(), data, data + size);
        return true;
    }));
    return bytes;
}

// Grey pictures give grey PNGs and JPEGs with the grey the bitmap path
// computes, and the very BMP it writes.
TEST(CliChannels, GreyStaysGrey) {
    ScratchFolder folder;
    for (const GreyInput& input : GreyInputs()) {
        SCOPED_TRACE(input.name);
        const std::string source = folder.Path(input.name);
        WriteBytes(source, input.file());
        for (const char* method : {"nearest", "halftone", "bilinear", "lanczos3"}) {
            SCOPED_TRACE(method);
            ASSERT_EQ(RunCli({"resize", source, folder.Path("g.png"), "--method", method}).exitCode, 0);
            ASSERT_EQ(RunCli({"resize", source, folder.Path("g.bmp"), "--method", method}).exitCode, 0);
            ASSERT_EQ(RunCli({"resize", source, folder.Path("g.jpg"), "--method", method}).exitCode, 0);
            EXPECT_EQ(PngColourType(ReadFileBytes(folder.Path("g.png"))), 0);
            int components = 0;
            ASSERT_TRUE(fixtures::HasFrame(ReadFileBytes(folder.Path("g.jpg")), 0xC0, &components));
            EXPECT_EQ(components, 1);
            // The BMP is held to the exact bytes, which makes it a reference for the grey values
            // compared below.
            EXPECT_EQ(ReadFileBytes(folder.Path("g.bmp")), BitmapPathBytes(source, method, fileio::OutputFormat::Bmp));
            const Picture colour = ReadBmpFile(folder.Path("g.bmp"));
            // Loaded without ReadBack, since the conversion there would hide whether the file is
            // grey.
            const QImage grey = QImage(QString::fromStdString(folder.Path("g.png")));
            // The loop reads one byte a pixel from each row, which is right only in this format.
            ASSERT_EQ(grey.format(), QImage::Format_Grayscale8);
            for (int y = 0; y < colour.height; ++y) {
                for (int x = 0; x < colour.width; ++x) {
                    // Compares with the blue byte of the BMP pixel, which stands for the grey
                    // level.
                    ASSERT_EQ(int(grey.constScanLine(y)[x]), int(colour.At(x, y)[0])) << x << "," << y;
                }
            }
        }
    }
}

// Opaque colour pictures, a PNG whose alpha is 255 everywhere and a colour
// PNG whose pixels all happen to be grey among them, take the bitmap path:
// the same bytes in every format.
TEST(CliChannels, OpaqueColourPicturesGiveTheBitmapPathsBytes) {
    ScratchFolder folder;
    // Replaces the alpha everywhere, so the ARGB32 picture still has an alpha channel but nothing
    // transparent in it.
    QImage opaque = ImageOf([](int x, int y) {
        Rgba c = AlphaPattern(x, y);
        c.a = 255;
        return c;
    });
    const std::vector<std::pair<const char*, Bytes>> inputs = {
        {"rgb.png", QtBytes(opaque.convertToFormat(QImage::Format_RGB32), "PNG")},
        {"opaque-rgba.png", QtBytes(opaque, "PNG")},
        {"grey-pixels-rgb.png", QtBytes(GreyImage().convertToFormat(QImage::Format_RGB32), "PNG")},
        {"photo.jpg", QtBytes(opaque, "JPG")},
        {"photo.bmp", fixtures::Bmp24(kWidth, kHeight, fixtures::Pattern)},
        {"opaque.gif", fixtures::Gif(kWidth, kHeight, kGifPalette, std::vector<std::uint8_t>(kWidth * kHeight, 1), -1)},
    };
    // Proves that the second input was really written with an alpha channel. Otherwise its case
    // would only repeat the first. The index depends on the order of the list.
    EXPECT_EQ(PngColourType(inputs[1].second), 6);
    for (const auto& [name, bytes] : inputs) {
        SCOPED_TRACE(name);
        const std::string source = folder.Path(name);
        WriteBytes(source, bytes);
        for (const char* method : {"nearest", "bilinear", "lanczos3"}) {
            for (const auto& [extension, format] :
                 {std::pair{".bmp", fileio::OutputFormat::Bmp}, std::pair{".png", fileio::OutputFormat::Png},
                  std::pair{".jpg", fileio::OutputFormat::Jpeg}}) {
                const std::string output = folder.Path(std::string("out") + extension);
                const CliRun run = RunCli({"resize", source, output, "--method", method});
                ASSERT_EQ(run.exitCode, 0) << run.err;
                // Nothing was transparent, so no flattening note may appear, even for BMP and
                // JPEG.
                EXPECT_EQ(run.err, "");
                // Comparing whole files covers the encoder's settings as well as the pixels.
                EXPECT_EQ(ReadFileBytes(output), BitmapPathBytes(source, method, format)) << method << extension;
            }
        }
    }
}

// --fit and --no-enlarge on a 200 x 100 picture, alone and with the other
// size options; a batch counts the files it kept at their size and writes
// them unchanged.
TEST(CliChannels, FitAndNoEnlargeChooseTheSizes) {
    ScratchFolder folder;
    WriteBmpFile(folder.Path("wide.bmp"), NoisePicture(200, 100));
    struct SizeCase {
        std::vector<std::string> options;
        const char* size;
    };
    // Fitting takes the smaller of the two ratios: 199x99 gives min(0.995, 0.99) = 0.99 and so
    // 198x99. With --no-enlarge, x300 alone would mean 600x300 and stays at 200x100, while 300x50
    // names both sides and is taken as given. With no size option it cancels the default doubling.
    const SizeCase cases[] = {
        {{"--fit", "80x80"}, "80x40"},
        {{"--fit", "300x50"}, "100x50"},
        {{"--fit", "400x400"}, "400x200"},
        {{"--fit", "199x99"}, "198x99"},
        {{"--fit", "400x400", "--no-enlarge"}, "200x100"},
        {{"--fit", "80x80", "--no-enlarge"}, "80x40"},
        {{"--size", "100x", "--no-enlarge"}, "100x50"},
        {{"--size", "x300", "--no-enlarge"}, "200x100"},
        {{"--size", "300x50", "--no-enlarge"}, "300x50"},
        {{"--size", "200x100", "--no-enlarge"}, "200x100"},
        {{"--no-enlarge"}, "200x100"},
        {{"--step", "-10", "--no-enlarge"}, "100x50"},
    };
    for (const SizeCase& c : cases) {
        std::vector<std::string> arguments = {"resize", folder.Path("wide.bmp"), folder.Path("out.bmp")};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const CliRun run = RunCli(arguments);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        // Checks the size the command reports; the file itself is measured below, so the two
        // cannot disagree unnoticed.
        EXPECT_NE(run.out.find(std::string("200x100 -> ") + c.size), std::string::npos) << c.size << ": " << run.out;
        const Picture result = ReadBmpFile(folder.Path("out.bmp"));
        EXPECT_EQ(std::to_string(result.width) + "x" + std::to_string(result.height), c.size);
    }
    // A missing height is accepted by --size, as in 100x above, but not by --fit, which needs both
    // sides of the box.
    EXPECT_EQ(
        RunCli({"resize", folder.Path("wide.bmp"), folder.Path("o.bmp"), "--fit", "80x"}).err,
        "imgscale-cli: --fit needs WIDTHxHEIGHT with positive whole numbers, not '80x' (see imgscale-cli --help)\n");
    EXPECT_EQ(RunCli({"resize", folder.Path("wide.bmp"), folder.Path("o.bmp"), "--fit", "8x8", "--size", "9x9"}).err,
              "imgscale-cli: give only one of --step, --scale, --size and --fit (see imgscale-cli --help)\n");

    WriteBmpFile(folder.Path("small.bmp"), NoisePicture(30, 20));
    WriteTextFile(folder.Path("list"), folder.Path("small.bmp") + "\n");
    // One picture comes as an argument and one from the list file. In a 64x64 box the wide one
    // shrinks by 0.32 to 64x32, while the small one would have to grow and so is kept.
    const CliRun batch = RunCli({"resize", folder.Path("wide.bmp"), "--files-from", folder.Path("list"), "--output-dir",
                                 folder.Path("out"), "--fit", "64x64", "--no-enlarge", "--jobs", "1"});
    ASSERT_EQ(batch.exitCode, 0) << batch.err;
    EXPECT_NE(batch.out.find("wide.bmp: 200x100 -> 64x32 bilinear "), std::string::npos) << batch.out;
    EXPECT_NE(batch.out.find("small.bmp: 30x20 -> 30x20 kept at its size, written to "), std::string::npos)
        << batch.out;
    // A kept file counts among the done ones too: two done, one of them kept.
    EXPECT_NE(batch.out.find("2 done, 0 failed, 1 kept at their size\n"), std::string::npos) << batch.out;
    // The kept file must still appear in the output folder, with every pixel as it was.
    EXPECT_EQ(ReadBmpFile(folder.Path("out/small.bmp")).bgr, NoisePicture(30, 20).bgr);
}

}  // namespace
