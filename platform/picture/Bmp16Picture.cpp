/*
 * Decodes 16-bit BMP bytes held in memory into an opaque, tightly packed B, G, R buffer. The
 * loader returns null for input it does not take, settles the three channel masks, then fills the
 * picture row by row through Row, widening each channel on its own. After that, Pixels only
 * describes the finished buffer and decodes nothing.
 */
#include "platform/picture/Bmp16Picture.h"

#include "platform/picture/PictureStructure.h"
#include "platform/picture/RasterPicture.h"

namespace platform {
namespace {

std::uint32_t Le16(const std::uint8_t* p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8; }
std::uint32_t Le32(const std::uint8_t* p) { return Le16(p) | Le16(p + 2) << 16; }

class Bmp16Picture : public RasterPicture {
public:
    // The leading size_t factor keeps the whole product out of int arithmetic, which a large
    // picture would overflow.
    Bmp16Picture(int width, int height) : RasterPicture(width, height), bgr_(std::size_t(3) * width * height) {}
    std::uint8_t* Row(int y) { return bgr_.data() + std::size_t(3) * PixelWidth() * y; }

protected:
    PicturePixels Pixels() override {
        return PicturePixels{bgr_.data(), PixelWidth(), PixelHeight(), std::ptrdiff_t(3) * PixelWidth(), false};
    }

private:
    std::vector<std::uint8_t> bgr_;  // B, G, R rows, top row first, no padding
};

}  // namespace

// Shifts the field down to bit 0 and scales it by its own maximum: mask 0x03E0 gives shift 5 and
// max 31, so a field of 16 becomes 16 * 255 / 31 = 131. A zero mask must leave first, as the loop
// would find no set bit to stop at.
std::uint8_t WidenBmpChannel(std::uint32_t pixel, std::uint32_t mask) {
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    const std::uint32_t max = mask >> shift;
    return std::uint8_t(((pixel & mask) >> shift) * 255 / max);
}

std::unique_ptr<Picture> LoadBmp16Picture(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < 2 || bytes[0] != 'B' || bytes[1] != 'M') return nullptr;
    const BmpHeader header = ReadBmpHeader(bytes.data(), bytes.size(), bytes.size());
    if (!header.problem.empty() || header.bits != 16) return nullptr;
    // The OS/2 header's compression 3 means Huffman coding, not bit fields.
    const bool bitFields = header.compression == kBitFields && header.headerSize != 64;
    if (header.compression != kRgb && !bitFields) return nullptr;

    std::uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};  // red, green, blue: 5 bits each
    if (bitFields) {
        // Right after the 40-byte header, inside the longer ones.
        constexpr std::size_t kMasks = 14 + 40;
        if (bytes.size() < kMasks + 12 || header.pixelOffset < kMasks + 12) {
            throw PictureError("the BMP file has no colour masks");
        }
        // Keeping 16 bits also bounds the field, so its product with 255 fits in 32 bits.
        for (int i = 0; i < 3; ++i) masks[i] = Le32(bytes.data() + kMasks + 4 * i) & 0xFFFF;
    }

    const int width = int(header.width);
    const int height = int(header.height < 0 ? -header.height : header.height);
    auto picture = std::make_unique<Bmp16Picture>(width, height);
    // The header check made sure every row is in the file (the last row's
    // padding aside).
    const std::size_t rowBytes = (std::size_t(width) * 16 + 31) / 32 * 4;
    for (int row = 0; row < height; ++row) {
        // Positive heights store the bottom row first: with height 3, stored row 0 lands at y = 2.
        const int y = header.height < 0 ? row : height - 1 - row;
        const std::uint8_t* in = bytes.data() + header.pixelOffset + rowBytes * std::size_t(row);
        std::uint8_t* out = picture->Row(y);
        for (int x = 0; x < width; ++x, out += 3) {
            const std::uint32_t pixel = Le16(in + 2 * x);
            out[0] = WidenBmpChannel(pixel, masks[2]);
            out[1] = WidenBmpChannel(pixel, masks[1]);
            out[2] = WidenBmpChannel(pixel, masks[0]);
        }
    }
    return picture;
}

}  // namespace platform
