// Encoders from a 24-bit pixel buffer (blue, green, red; rows top to bottom,
// each `stride` bytes, a multiple of 4) to picture files on an open descriptor.
//
// The BMP is an uncompressed 24-bit bottom-up file with a BITMAPFILEHEADER and
// a BITMAPINFOHEADER; row padding bytes are written as zeros whatever the
// buffer holds there. The PNG is 8 bits per channel RGB, encoded by Qt.
#pragma once

#include <cstdint>

namespace fileio {

struct PixelBuffer {
    const std::uint8_t* pixels = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t stride = 0;
};

constexpr std::uint32_t kBmpHeadersSize = 14 + 40;

bool WriteBmp(int fd, const PixelBuffer& image);
bool WritePng(int fd, const PixelBuffer& image);

}  // namespace fileio
