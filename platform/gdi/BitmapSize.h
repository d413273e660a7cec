// The size rule of the drawing layer's 24-bit bitmaps, and of every row of
// pixels the program keeps or writes, written once.
//
// A row holds 1 to 4 bytes a pixel (grey; grey and alpha; blue, green, red;
// blue, green, red and alpha), padded to a multiple of 4 (the stride). A
// bitmap has 3 bytes a pixel; the
// whole pixel memory, stride x height, must fit in a signed 32-bit integer,
// as must the stride, because the bitmap header stores both in 32 bits.
#pragma once

#include <cstdint>
#include <optional>

namespace platform {

// The largest pixel memory (and so the largest stride) of a bitmap.
constexpr std::int64_t kLargestBitmapBytes = 2147483647;

// Bytes of one row of `width` pixels of `channels` bytes each (1 to 4),
// padded to a multiple of 4 (0 <= width < 2^60).
constexpr std::int64_t RowStride(std::int64_t width, int channels) {
    return (std::int64_t(channels) * width + 3) & ~std::int64_t(3);
}

// Bytes of one row of a bitmap `width` pixels wide (0 <= width < 2^60).
constexpr std::int64_t BitmapStride(std::int64_t width) { return RowStride(width, 3); }

// Stride x height for sides of 1 to 2^31 - 1 pixels (exact: the product
// stays below 2^64); none for other sides.
constexpr std::optional<std::uint64_t> BitmapBytes(std::int64_t width, std::int64_t height) {
    if (width < 1 || height < 1 || width > kLargestBitmapBytes || height > kLargestBitmapBytes) return std::nullopt;
    return std::uint64_t(BitmapStride(width)) * std::uint64_t(height);
}

// Whether a width x height bitmap can be made: sides of at least a pixel,
// and its pixel memory within kLargestBitmapBytes.
constexpr bool BitmapFits(std::int64_t width, std::int64_t height) {
    const std::optional<std::uint64_t> bytes = BitmapBytes(width, height);
    return bytes && *bytes <= std::uint64_t(kLargestBitmapBytes);
}

}  // namespace platform
