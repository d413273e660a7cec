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
