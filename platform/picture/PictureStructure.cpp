#include "platform/picture/PictureStructure.h"

#include <cstring>

namespace platform {
namespace {

std::uint32_t Le16(const std::uint8_t* p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8; }
std::uint32_t Le32(const std::uint8_t* p) { return Le16(p) | Le16(p + 2) << 16; }
std::uint32_t Be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// Follows RLE8 or RLE4 codes without producing pixels; whole when they reach
// the end-of-bitmap code or run past the last row.
bool RleStreamIsWhole(const std::uint8_t* data, std::size_t size, std::int64_t rows, bool fourBit) {
    std::size_t pos = 0;
    std::int64_t row = 0;
    while (row < rows) {
        if (pos + 2 > size) return false;
        const std::uint8_t count = data[pos], code = data[pos + 1];
        pos += 2;
        if (count != 0) continue;  // a run of `count` pixels
        if (code == 0) {
            ++row;  // end of line
        } else if (code == 1) {
            return true;  // end of bitmap
        } else if (code == 2) {
            if (pos + 2 > size) return false;
            row += data[pos + 1];  // delta: move right and down
            pos += 2;
        } else {
            // `code` literal pixels, padded to a whole 16-bit word.
            std::size_t bytes = fourBit ? (code + 1u) / 2 : code;
            bytes += bytes & 1;
            if (bytes > size - pos) return false;
            pos += bytes;
        }
    }
    return true;
}

std::string BmpTruncation(const std::uint8_t* data, std::size_t size) {
    if (size < 14 + 16) return "the BMP file ends inside its header";
    const std::uint32_t pixelOffset = Le32(data + 10);
    const std::uint32_t headerSize = Le32(data + 14);
    std::int64_t width = 0, height = 0;
    std::uint32_t bits = 0, compression = 0;
    if (headerSize == 12) {  // the old OS/2 core header: 16-bit sizes
        width = Le16(data + 18);
        height = std::int16_t(Le16(data + 20));
        bits = Le16(data + 24);
    } else if (headerSize >= 16) {
        if (size < 14 + 20) return "the BMP file ends inside its header";
        width = std::int32_t(Le32(data + 18));
        height = std::int32_t(Le32(data + 22));
        bits = Le16(data + 28);
        // A 16-byte header ends before the compression field.
        compression = headerSize >= 20 ? Le32(data + 30) : 0;
    } else {
        return {};  // not a header we know: the decoder decides
    }
    if (width <= 0 || height == 0 || pixelOffset >= size) {
        return pixelOffset >= size && width > 0 && height != 0 ? "the BMP file ends before its pixels" : "";
    }
    const std::int64_t rows = height < 0 ? -height : height;
    constexpr std::uint32_t kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6;
    if (compression == kRgb || compression == kBitFields || compression == kAlphaBitFields) {
        // width x bits < 2^47: no overflow. The last row's padding may be
        // missing. Divide rather than multiply by the row count, which a
        // hostile header can make huge.
        const std::int64_t rowBytes = (width * bits + 31) / 32 * 4;
        const std::int64_t lastRowBytes = (width * bits + 7) / 8;
        const std::int64_t available = std::int64_t(size) - pixelOffset;
        const bool cut = available < lastRowBytes || (rowBytes > 0 && rows - 1 > (available - lastRowBytes) / rowBytes);
        return cut ? "the BMP file ends before its last row" : "";
    }
    if (compression == kRle8 || compression == kRle4) {
        return RleStreamIsWhole(data + pixelOffset, size - pixelOffset, rows, compression == kRle4)
                   ? ""
                   : "the BMP file ends inside its run-length codes";
    }
    return {};
}

// Whole when the first image's data sub-blocks end with their terminator.
std::string GifTruncation(const std::uint8_t* data, std::size_t size) {
    constexpr const char* kCut = "the GIF file ends before its first image is complete";
    std::size_t pos = 13;
    if (size < pos) return kCut;
    if (data[10] & 0x80) pos += 3u << ((data[10] & 7) + 1);  // global colour table
    auto skipSubBlocks = [&]() {
        while (pos < size) {
            const std::size_t length = data[pos++];
            if (length == 0) return true;
            pos += length;
        }
        return false;
    };
    while (pos < size) {
        const std::uint8_t block = data[pos++];
        if (block == 0x21) {  // extension: label, then sub-blocks
            if (pos >= size) return kCut;
            ++pos;
            if (!skipSubBlocks()) return kCut;
        } else if (block == 0x2C) {  // image descriptor
            if (pos + 9 > size) return kCut;
            const std::uint8_t flags = data[pos + 8];
            pos += 9;
            if (flags & 0x80) pos += 3u << ((flags & 7) + 1);  // local colour table
            if (pos >= size) return kCut;
            ++pos;  // LZW minimum code size
            return skipSubBlocks() ? "" : kCut;
        } else {
            return {};  // the trailer or garbage: no image, which the decoder reports
        }
    }
    return kCut;
}

// Whole when the chunks run up to IEND.
std::string PngTruncation(const std::uint8_t* data, std::size_t size) {
    std::size_t pos = 8;
    while (pos + 8 <= size) {
        const std::uint32_t length = Be32(data + pos);
        if (std::memcmp(data + pos + 4, "IEND", 4) == 0) return {};
        if (length > size - pos - 8 || size - pos - 8 - length < 4) break;
        pos += 8 + std::size_t(length) + 4;  // length, type, data, CRC
    }
    return "the PNG file ends before its IEND chunk";
}

}  // namespace

std::string DescribeTruncation(const std::uint8_t* data, std::size_t size) {
    if (size >= 2 && data[0] == 'B' && data[1] == 'M') return BmpTruncation(data, size);
    if (size >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0)) {
        return GifTruncation(data, size);
    }
    if (size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0) return PngTruncation(data, size);
    return {};
}

}  // namespace platform
