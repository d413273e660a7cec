// TIFF and WebP files made by the tests. TIFF files are written byte by byte
// (any byte order, 8 or 16 bits per channel, uncompressed, PackBits or
// Deflate strips, several pages, the directory before or after the pixels),
// or by Qt's writer (LZW); WebP files come from Qt's writer.
#pragma once

#include <QImage>
#include <cstdint>
#include <functional>
#include <vector>

#include "support/PictureFixtures.h"

namespace fixtures {

enum class TiffCompression : std::uint16_t { None = 1, Deflate = 8, PackBits = 32773 };

// Grey and alpha pages mark their alpha as straight or premultiplied.
enum class TiffAlpha { None, Straight, Premultiplied };

// One page: RGB samples of `bits` (8 or 16) per channel, or grey and alpha
// when `greyAlpha` is not None (`sample(x, y)[0]` the grey, `[1]` the alpha);
// a 16-bit sample is `sample(x, y)[channel]`, an 8-bit one its high byte.
struct TiffPage {
    int width = 0, height = 0;
    int bits = 8;
    TiffCompression compression = TiffCompression::None;
    std::function<std::array<std::uint16_t, 3>(int x, int y)> sample;
    int rowsPerStrip = 2;
    TiffAlpha greyAlpha = TiffAlpha::None;
};

// The pages in order; each page's directory before its strips when
// `directoryFirst` (so the first one lies in the file's first bytes),
// otherwise after them, as libtiff writes it.
Bytes Tiff(const std::vector<TiffPage>& pages, bool bigEndian = false, bool directoryFirst = true);

// A TIFF through Qt's writer with its LZW compression.
Bytes QtTiffLzw(const QImage& image);

// A WebP through Qt's writer; quality 100 is lossless.
Bytes Webp(const QImage& image, int quality);

}  // namespace fixtures
