// ChannelImage: pixels of 1 to 4 bytes, with memory of their own.
//
// The command-line tool keeps pictures that a 24-bit bitmap cannot hold in
// one: grey (1 byte a pixel), grey and alpha (2), blue, green, red (3) and
// blue, green, red, alpha (4), alpha straight (not premultiplied), rows top
// to bottom, each RowStride(width, channels) bytes with zero padding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/gdi/BitmapSize.h"

namespace platform {

struct ChannelImage {
    std::int32_t width = 0;
    std::int32_t height = 0;
    int channels = 0;
    std::int64_t stride = 0;
    std::vector<std::uint8_t> bytes;

    // Zero-filled pixels of this size; raises std::bad_alloc when memory runs out.
    void Allocate(std::int32_t w, std::int32_t h, int c) {
        width = w;
        height = h;
        channels = c;
        stride = RowStride(w, c);
        bytes.assign(std::size_t(stride) * std::size_t(h), 0);
    }
    bool HasAlpha() const { return channels == 2 || channels == 4; }
    bool IsGrey() const { return channels <= 2; }
    std::uint8_t* Row(std::int32_t y) { return bytes.data() + std::size_t(y) * std::size_t(stride); }
    const std::uint8_t* Row(std::int32_t y) const { return bytes.data() + std::size_t(y) * std::size_t(stride); }
};

}  // namespace platform
