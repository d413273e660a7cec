// BMP pictures, decoded by us: 1, 4, 8 (palette, uncompressed or RLE4/RLE8),
// 16, 24 and 32 bits (uncompressed or with bit-field masks), bottom-up or
// top-down rows, Windows headers of 40, 108 and 124 bytes and OS/2 headers of
// 12 and 64 bytes.
//
// The rows of an uncompressed file are not held in memory: the picture keeps
// the file open and reads them, a block at a time, when it is drawn, so a
// 1:1 upright draw of the whole picture costs the bitmap and a block of rows;
// any other draw decodes once into a buffer of its own and samples that.
// Run-length files are decoded from the bytes read.
//
// Pixels come out as Qt reads the same files: palette entries opaque, an
// index beyond the palette black, pixels an RLE stream skips (by a delta or
// an early end) as index 0, 32-bit pixels opaque unless bit fields give an
// alpha mask (the pixel is then blended over the destination). Bit fields
// are widened by WidenBmpChannel, so a full field gives 255 (Qt shifts
// narrow fields instead, which turns white grey).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/picture/Picture.h"

namespace platform {

// A picture from the BMP file whose first bytes are `bytes` (the whole file
// when it is run-length coded) and which `fd` (owned by the caller, -1 for
// none) reads; null when the bytes are no BMP. Raises PictureError for a kind
// of BMP no decoder reads (2 bits, JPEG or PNG inside), for masks or a
// palette the file does not hold, and for a picture too large for a bitmap.
std::unique_ptr<Picture> LoadBmpPicture(std::vector<std::uint8_t>& bytes, int fd);

// The 8-bit value of the channel that `mask` selects in `pixel`: the field's
// value x 255 / its largest value, truncated.
std::uint8_t WidenBmpChannel(std::uint32_t pixel, std::uint32_t mask);

}  // namespace platform
