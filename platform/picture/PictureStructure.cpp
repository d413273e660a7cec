#include "platform/picture/PictureStructure.h"

#include <algorithm>
#include <cstring>

#include "platform/picture/JpegStructure.h"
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
        header.truncated = true;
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
        header.truncated = true;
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
        header.problem = "the BMP header is broken: it gives a size of " + std::to_string(header.width) + "x" +
                         std::to_string(header.height) + " pixels";
    } else if (header.pixelOffset >= fileSize) {
        header.problem = "the BMP file ends before its pixels";
        header.truncated = true;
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
            header.truncated = true;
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
    if (!header.problem.empty()) return header.truncated ? header.problem : "";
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

// The first image of a GIF file as a walk over its blocks finds it.
struct GifImage {
    bool whole = false;   // its data sub-blocks end with their terminator
    bool found = false;   // an image descriptor was reached
    std::size_t end = 0;  // just past the terminator, when whole
    std::uint32_t screenWidth = 0, screenHeight = 0;
    std::uint32_t left = 0, top = 0, width = 0, height = 0;
    int codeSize = 0;             // LZW minimum code size
    std::uint64_t dataBytes = 0;  // LZW data in the sub-blocks
    std::size_t descriptor = 0;   // where its image descriptor starts
};

GifImage WalkGif(const std::uint8_t* data, std::size_t size) {
    GifImage image;
    std::size_t pos = 13;
    if (size < pos) return image;
    image.screenWidth = Le16(data + 6);
    image.screenHeight = Le16(data + 8);
    if (data[10] & 0x80) pos += 3u << ((data[10] & 7) + 1);  // global colour table
    auto skipSubBlocks = [&](std::uint64_t* bytes) {
        while (pos < size) {
            const std::size_t length = data[pos++];
            if (length == 0) return true;
            pos += length;
            if (bytes != nullptr) *bytes += length;
        }
        return false;
    };
    while (pos < size) {
        const std::uint8_t block = data[pos++];
        if (block == 0x21) {  // extension: label, then sub-blocks
            if (pos >= size) return image;
            ++pos;
            if (!skipSubBlocks(nullptr)) return image;
        } else if (block == 0x2C) {  // image descriptor
            if (pos + 9 > size) return image;
            image.found = true;
            image.descriptor = pos - 1;
            image.left = Le16(data + pos);
            image.top = Le16(data + pos + 2);
            image.width = Le16(data + pos + 4);
            image.height = Le16(data + pos + 6);
            const std::uint8_t flags = data[pos + 8];
            pos += 9;
            if (flags & 0x80) pos += 3u << ((flags & 7) + 1);  // local colour table
            if (pos >= size) return image;
            image.codeSize = data[pos++];
            image.whole = skipSubBlocks(&image.dataBytes);
            if (image.whole) image.end = std::min(pos + 1, size);
            return image;
        } else {
            // The trailer or garbage: no image, which the decoder reports.
            image.whole = true;
            image.end = pos;
            return image;
        }
    }
    return image;
}

std::string GifTruncation(const std::uint8_t* data, std::size_t size) {
    return WalkGif(data, size).whole ? "" : "the GIF file ends before its first image is complete";
}

// The most pixels `bytes` of LZW data can give: codes of at least
// codeSize + 1 bits, the i-th code after a clear standing for at most i + 1
// pixels, and none for more than 4096.
std::uint64_t LargestLzwOutput(std::uint64_t bytes, int codeSize) {
    const std::uint64_t codes = bytes * 8 / std::uint64_t(std::clamp(codeSize + 1, 3, 12));
    constexpr std::uint64_t kLongest = 4096;
    if (codes <= kLongest) return codes * (codes + 1) / 2;
    return kLongest * (kLongest + 1) / 2 + (codes - kLongest) * kLongest;
}

std::string GifDamage(const std::uint8_t* data, std::size_t size) {
    const GifImage image = WalkGif(data, size);
    if (!image.found || !image.whole) return {};
    // An image beyond a screen is clipped to it; but a screen side of 0
    // takes the image's far edge, so an offset there would stretch the
    // picture with background as far as the offset goes.
    if ((image.screenWidth == 0 && image.left > 0) || (image.screenHeight == 0 && image.top > 0)) {
        return "the GIF's first image (at " + std::to_string(image.left) + "," + std::to_string(image.top) +
               ") lies outside its logical screen of " + std::to_string(image.screenWidth) + "x" +
               std::to_string(image.screenHeight);
    }
    const std::uint64_t pixels = std::uint64_t(image.width) * image.height;
    if (pixels > LargestLzwOutput(image.dataBytes, image.codeSize)) {
        return "the GIF holds too little data for its " + std::to_string(image.width) + "x" +
               std::to_string(image.height) + " image (" + std::to_string(image.dataBytes) + " bytes)";
    }
    return {};
}

// The chunks of a PNG file up to IEND.
struct PngChunks {
    bool iend = false;            // the IEND chunk's type was reached
    std::size_t end = 0;          // just past the IEND chunk; 0 until all of it is there
    std::uint64_t idatBytes = 0;  // compressed rows in the IDAT chunks
};

PngChunks WalkPng(const std::uint8_t* data, std::size_t size) {
    PngChunks chunks;
    std::size_t pos = 8;
    while (pos + 8 <= size) {
        const std::uint32_t length = Be32(data + pos);
        if (std::memcmp(data + pos + 4, "IEND", 4) == 0) {
            chunks.iend = true;
            if (size - pos >= 12) chunks.end = pos + 12;
            return chunks;
        }
        if (length > size - pos - 8 || size - pos - 8 - length < 4) break;
        if (std::memcmp(data + pos + 4, "IDAT", 4) == 0) chunks.idatBytes += length;
        pos += 8 + std::size_t(length) + 4;  // length, type, data, CRC
    }
    return chunks;
}

std::string PngTruncation(const std::uint8_t* data, std::size_t size) {
    return WalkPng(data, size).iend ? "" : "the PNG file ends before its IEND chunk";
}

std::string PngDamage(const std::uint8_t* data, std::size_t size) {
    if (size < 29 || std::memcmp(data + 12, "IHDR", 4) != 0) return {};
    const std::uint64_t width = Be32(data + 16), height = Be32(data + 20);
    const int depth = data[24], colourType = data[25];
    const int channels = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
    const PngChunks chunks = WalkPng(data, size);
    if (!chunks.iend || width > 0x7FFFFFFF || height > 0x7FFFFFFF) return {};
    // Deflate codes at best 258 bytes in 2 bits. The pixel bytes alone (no
    // filter bytes, no row padding) bound the rows from below.
    constexpr std::uint64_t kLargestRatio = 1032;
    const unsigned __int128 pixelBits = (unsigned __int128)(width * height) * std::uint64_t(depth * channels);
    if (pixelBits / 8 > (unsigned __int128)(chunks.idatBytes) * kLargestRatio) {
        return "the PNG holds too little data for its " + std::to_string(width) + "x" + std::to_string(height) +
               " picture (" + std::to_string(chunks.idatBytes) + " bytes of compressed rows)";
    }
    return {};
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

std::size_t PictureDataEnd(const std::uint8_t* data, std::size_t size) {
    if (IsJpeg(data, size)) {
        const JpegLayout jpeg = InspectJpeg(data, size);
        return jpeg.complete ? jpeg.end : jpeg.problem.empty() ? 0 : size;
    }
    if (IsPng(data, size)) return WalkPng(data, size).end;
    if (IsGif(data, size)) return WalkGif(data, size).end;
    return 0;
}

std::string DescribeDamage(const std::uint8_t* data, std::size_t size) {
    if (IsGif(data, size)) return GifDamage(data, size);
    if (IsPng(data, size)) return PngDamage(data, size);
    if (IsTiff(data, size)) return TiffDamage(data, size);
    return {};
}

std::string DescribeTruncation(const std::uint8_t* data, std::size_t size) {
    if (IsBmp(data, size)) return BmpTruncation(data, size);
    if (IsGif(data, size)) return GifTruncation(data, size);
    if (IsPng(data, size)) return PngTruncation(data, size);
    if (IsTiff(data, size)) return TiffTruncation(data, size);
    if (IsWebp(data, size)) return WebpTruncation(data, size);
    return {};
}

GifPlacement PlaceGifImage(const std::uint8_t* data, std::size_t size) {
    GifPlacement placement;
    if (!IsGif(data, size)) return placement;
    const GifImage image = WalkGif(data, size);
    placement.found = image.found;
    placement.descriptor = image.descriptor;
    placement.screenWidth = image.screenWidth;
    placement.screenHeight = image.screenHeight;
    placement.left = image.left;
    placement.top = image.top;
    placement.width = image.width;
    placement.height = image.height;
    return placement;
}

}  // namespace platform
