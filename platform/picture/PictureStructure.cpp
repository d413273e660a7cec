#include "platform/picture/PictureStructure.h"

#include <algorithm>
#include <cstring>

#include "platform/picture/TiffStructure.h"
#include "platform/picture/WebpStructure.h"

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

// The info header layouts the decoder reads: the OS/2 1.x core header (12
// bytes, 16-bit sizes), the Windows header (40) with its version 4 and 5
// extensions (108, 124), and the OS/2 2.x header (64). Any other size would be
// read as one of these with the wrong field offsets.
bool IsKnownBmpHeaderSize(std::uint32_t size) {
    return size == 12 || size == 40 || size == 64 || size == 108 || size == 124;
}

}  // namespace

BmpHeader ReadBmpHeader(const std::uint8_t* data, std::size_t size, std::uint64_t fileSize) {
    BmpHeader header;
    if (size < 14 + 4) {
        header.problem = "the BMP file ends inside its header";
        return header;
    }
    header.pixelOffset = Le32(data + 10);
    const std::uint32_t headerSize = Le32(data + 14);
    header.headerSize = headerSize;
    if (!IsKnownBmpHeaderSize(headerSize)) {
        header.problem = "the BMP header has an unknown size (" + std::to_string(headerSize) + " bytes)";
        return header;
    }
    if (size < 14 + std::min<std::size_t>(headerSize, 40)) {
        header.problem = "the BMP file ends inside its header";
        return header;
    }
    if (headerSize == 12) {
        header.width = Le16(data + 18);
        header.height = std::int16_t(Le16(data + 20));
        header.bits = Le16(data + 24);
    } else {
        header.width = std::int32_t(Le32(data + 18));
        header.height = std::int32_t(Le32(data + 22));
        header.bits = Le16(data + 28);
        header.compression = Le32(data + 30);
    }
    if (header.width <= 0 || header.height == 0) {
        header.problem = "the BMP header gives no pixels";
    } else if (header.pixelOffset >= fileSize) {
        header.problem = "the BMP file ends before its pixels";
    } else if (header.compression == kRgb || header.compression == kBitFields ||
               header.compression == kAlphaBitFields) {
        // width x bits < 2^47: no overflow. The last row's padding may be
        // missing. Divide rather than multiply by the row count, which a
        // hostile header can make huge.
        const std::int64_t rows = header.height < 0 ? -header.height : header.height;
        const std::int64_t rowBytes = (header.width * header.bits + 31) / 32 * 4;
        const std::int64_t lastRowBytes = (header.width * header.bits + 7) / 8;
        const std::int64_t available = std::int64_t(fileSize) - header.pixelOffset;
        if (available < lastRowBytes || (rowBytes > 0 && rows - 1 > (available - lastRowBytes) / rowBytes)) {
            header.problem = "the BMP file ends before its last row";
        } else {
            // The check above holds rows x rowBytes to the file size plus a
            // row. A decoder may take the pixels from the end of the colour
            // table instead of the offset when the offset points into it, so
            // the rows may start as late as after the largest header, masks
            // and table.
            constexpr std::uint64_t kLargestHeaderAndTable = 14 + 124 + 16 + 4 * 256;
            const std::uint64_t latestStart = std::max<std::uint64_t>(header.pixelOffset, kLargestHeaderAndTable);
            header.end = std::min<std::uint64_t>(fileSize, latestStart + std::uint64_t(rows * rowBytes));
        }
    }
    return header;
}

namespace {

std::string BmpTruncation(const std::uint8_t* data, std::size_t size) {
    const BmpHeader header = ReadBmpHeader(data, size, size);
    if (!header.problem.empty()) return header.problem;
    if (header.compression == kRle8 || header.compression == kRle4) {
        const std::int64_t rows = header.height < 0 ? -header.height : header.height;
        return RleStreamIsWhole(data + header.pixelOffset, size - header.pixelOffset, rows, header.compression == kRle4)
                   ? ""
                   : "the BMP file ends inside its run-length codes";
    }
    return {};
}

bool IsBmp(const std::uint8_t* data, std::size_t size) { return size >= 2 && data[0] == 'B' && data[1] == 'M'; }
bool IsGif(const std::uint8_t* data, std::size_t size) {
    return size >= 6 && (std::memcmp(data, "GIF87a", 6) == 0 || std::memcmp(data, "GIF89a", 6) == 0);
}
bool IsPng(const std::uint8_t* data, std::size_t size) {
    return size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0;
}
bool IsJpeg(const std::uint8_t* data, std::size_t size) { return size >= 2 && data[0] == 0xFF && data[1] == 0xD8; }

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

PictureHeader InspectPictureHeader(const std::uint8_t* head, std::size_t size, std::uint64_t fileSize) {
    PictureHeader result;
    if (IsBmp(head, size)) {
        const BmpHeader header = ReadBmpHeader(head, size, fileSize);
        result.problem = header.problem;
        result.width = header.width;
        result.height = header.height < 0 ? -header.height : header.height;
        result.end = header.end;
    } else if (IsPng(head, size)) {
        // The first chunk is always IHDR, its data starting with the size.
        if (size >= 24 && std::memcmp(head + 12, "IHDR", 4) == 0) {
            result.width = Be32(head + 16);
            result.height = Be32(head + 20);
        }
    } else if (IsTiff(head, size)) {
        result = InspectTiffHeader(head, size, fileSize);
    } else if (IsWebp(head, size)) {
        result = InspectWebpHeader(head, size, fileSize);
    } else if (!IsGif(head, size) && !IsJpeg(head, size)) {
        result.problem = kNotAPicture;
    }
    return result;
}

std::string DescribeTruncation(const std::uint8_t* data, std::size_t size) {
    if (IsBmp(data, size)) return BmpTruncation(data, size);
    if (IsGif(data, size)) return GifTruncation(data, size);
    if (IsPng(data, size)) return PngTruncation(data, size);
    if (IsTiff(data, size)) return TiffTruncation(data, size);
    if (IsWebp(data, size)) return WebpTruncation(data, size);
    return {};
}

}  // namespace platform
