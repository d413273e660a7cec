/*
 * Reads the container's little-endian numbers byte by byte and takes the expected end of the file
 * from RiffEnd. InspectWebpHeader compares that end with the real file size before it looks for
 * dimensions in the first chunk, while WebpTruncation hops from one chunk header to the next
 * without looking at their contents.
 */
#include "platform/picture/WebpStructure.h"

#include <cstring>

namespace platform {
namespace {

std::uint32_t Le16(const std::uint8_t* p) { return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8; }
std::uint32_t Le24(const std::uint8_t* p) { return Le16(p) | std::uint32_t(p[2]) << 16; }
std::uint32_t Le32(const std::uint8_t* p) { return Le24(p) | std::uint32_t(p[3]) << 24; }

constexpr const char* kCut = "the WebP file ends before its last chunk";

// The bytes the RIFF header says the file has.
std::uint64_t RiffEnd(const std::uint8_t* data) { return 8 + std::uint64_t(Le32(data + 4)); }

}  // namespace

bool IsWebp(const std::uint8_t* data, std::size_t size) {
    return size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0;
}

PictureHeader InspectWebpHeader(const std::uint8_t* head, std::size_t size, std::uint64_t fileSize) {
    PictureHeader header;
    // Reads bytes 4 to 7 of head unchecked; a head that passed IsWebp has them.
    if (RiffEnd(head) > fileSize) {
        header.problem = kCut;
        return header;
    }
    // The first chunk's four-character code at 12, its size at 16, its data at 20.
    if (size >= 30 && std::memcmp(head + 12, "VP8X", 4) == 0) {
        header.width = std::int64_t(Le24(head + 24)) + 1;
        header.height = std::int64_t(Le24(head + 27)) + 1;
    } else if (size >= 30 && std::memcmp(head + 12, "VP8 ", 4) == 0 && head[23] == 0x9d && head[24] == 0x01 &&
               head[25] == 0x2a) {
        // The low 14 bits are the dimension; the two above are a scaling hint and are masked off.
        header.width = Le16(head + 26) & 0x3fff;
        header.height = Le16(head + 28) & 0x3fff;
    } else if (size >= 25 && std::memcmp(head + 12, "VP8L", 4) == 0 && head[20] == 0x2f) {
        // Both dimensions are packed less one, 14 bits each, width lowest: 639 | 479 << 14 gives
        // 640 x 480.
        const std::uint32_t bits = Le32(head + 21);
        header.width = std::int64_t(bits & 0x3fff) + 1;
        header.height = std::int64_t((bits >> 14) & 0x3fff) + 1;
    } else {
        header.problem = "the WebP file does not start with a picture";
    }
    return header;
}

std::string WebpTruncation(const std::uint8_t* data, std::size_t size) {
    if (size < 12 || RiffEnd(data) > size) return kCut;
    const std::uint64_t end = RiffEnd(data);
    std::uint64_t pos = 12;
    while (pos < end) {
        if (end - pos < 8) return kCut;
        const std::uint64_t length = Le32(data + pos + 4);
        // Chunks are padded to an even length.
        const std::uint64_t next = pos + 8 + length + (length & 1);
        // The last chunk may lack its padding byte: with end 25, a chunk at 12 of length 5 gives
        // next 26, which passes, and the loop then stops.
        if (next > end + (length & 1)) return kCut;
        pos = next;
    }
    return {};
}

}  // namespace platform
