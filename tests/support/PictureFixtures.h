// Picture files made by the loading tests themselves.
//
// BMP and GIF files are written byte by byte, so each test knows exactly what
// the file holds; JPEG files come from Qt's writer, with an EXIF orientation
// segment spliced in where a test needs one. Files live in a temporary folder
// that is removed when the FixtureFolder ends.
#pragma once

#include <QImage>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fixtures {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

using Bytes = std::vector<std::uint8_t>;
using PixelFunction = std::function<Rgb(int x, int y)>;

// A pattern in which neighbouring pixels differ in every channel.
Rgb Pattern(int x, int y);

// Uncompressed 24-bit BMP, bottom-up rows unless `topDown`.
Bytes Bmp24(int width, int height, const PixelFunction& pixel, bool topDown = false);
// 8-bit palette BMP: `indices` holds width x height palette indices, top row first.
Bytes Bmp8(int width, int height, const std::vector<Rgb>& palette, const std::vector<std::uint8_t>& indices,
           bool rle = false);
// 16-bit BMP of width x height `pixels` (top row first). Without `masks`
// uncompressed (5 bits per channel); with them, bit fields red, green, blue.
Bytes Bmp16(int width, int height, const std::vector<std::uint16_t>& pixels,
            const std::vector<std::uint32_t>& masks = {}, bool topDown = false);
// A 24-bit BMP header claiming width x height pixels, followed by `pixelBytes` zero bytes.
Bytes BmpHeaderOnly(std::int32_t width, std::int32_t height, std::size_t pixelBytes);

// GIF89a of one frame with a 4-colour table; `indices` top row first.
// `transparentIndex` < 0: no transparency.
Bytes Gif(int width, int height, const std::vector<Rgb>& palette, const std::vector<std::uint8_t>& indices,
          int transparentIndex);

// JPEG through Qt's writer.
Bytes Jpeg(const QImage& image, int quality, bool progressive);
// The same JPEG with an APP1 EXIF segment carrying `orientation` after its SOI.
Bytes WithExifOrientation(const Bytes& jpeg, int orientation, bool bigEndian = false);
// A four-component JPEG through TurboJPEG (stored as YCCK with an Adobe
// segment), every pixel holding the given CMYK bytes.
Bytes CmykJpeg(int width, int height, std::uint8_t c, std::uint8_t m, std::uint8_t y, std::uint8_t k);
// PNG through Qt's writer.
Bytes Png(const QImage& image);
// Whether a JPEG holds the start-of-frame marker `sof` (0xC0 baseline, 0xC2 progressive)
// and with how many colour components.
bool HasFrame(const Bytes& jpeg, std::uint8_t sof, int* components = nullptr);

// A hand-written JPEG whose every 8x8 block is flat grey, coded in the fewest
// bits Huffman coding allows (one-bit codes for "no change" and "end of
// block"), so its size is the least a JPEG of its frame can have.
struct FlatJpegShape {
    int width = 16, height = 16;
    int components = 1;  // 1 (grey), 3 (YCbCr, 2x2 luma sampling) or 4 (CMYK, with an Adobe segment)
    bool progressive = false;
    // Entropy-coded bytes of the first scan (the only one of a baseline
    // frame, the DC scan of a progressive one); -1 for enough.
    long firstScanBytes = -1;
    bool dcScan = true;  // progressive: whether that DC scan is there at all
    int acScans = 0;     // progressive: AC scans after it, each one EOB run over all blocks
};
Bytes FlatJpeg(const FlatJpegShape& shape);

// A GIF of one colour, its LZW codes as an encoder makes them for one long
// run: each code a string one longer than the last, up to 4096 entries. This
// is about as small as a GIF of width x height pixels gets.
Bytes FlatGif(int width, int height);

// Four solid quadrants: red top-left, green top-right, blue bottom-left, white bottom-right.
QImage Quadrants(int width, int height);

class FixtureFolder {
public:
    FixtureFolder();
    ~FixtureFolder();
    std::string Write(const std::string& name, const Bytes& bytes) const;
    std::string Path(const std::string& name) const;

private:
    std::filesystem::path folder_;
};

}  // namespace fixtures
