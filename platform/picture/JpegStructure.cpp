#include "platform/picture/JpegStructure.h"

#include <cstring>

namespace platform {
namespace {

constexpr std::uint8_t kSOI = 0xD8, kEOI = 0xD9, kSOS = 0xDA, kAPP1 = 0xE1, kTEM = 0x01;

bool IsStandalone(std::uint8_t marker) {
    return marker == kTEM || (marker >= 0xD0 && marker <= 0xD7);  // TEM, RST0..RST7
}

// Byte order of a TIFF block.
struct TiffReader {
    const std::uint8_t* data;
    std::size_t size;
    bool bigEndian;

    bool Has(std::size_t offset, std::size_t bytes) const { return offset <= size && bytes <= size - offset; }
    std::uint32_t U16(std::size_t offset) const {
        const std::uint8_t* p = data + offset;
        return bigEndian ? (p[0] << 8 | p[1]) : (p[1] << 8 | p[0]);
    }
    std::uint32_t U32(std::size_t offset) const {
        return bigEndian ? (U16(offset) << 16 | U16(offset + 2)) : (U16(offset + 2) << 16 | U16(offset));
    }
};

// After a scan header, entropy-coded data runs until the next marker: an FF
// byte followed by anything but a stuffed 00 or a restart marker. Returns the
// offset of that FF, or `size` when there is none.
std::size_t SkipEntropyData(const std::uint8_t* data, std::size_t size, std::size_t pos) {
    while (pos < size) {
        const void* found = std::memchr(data + pos, 0xFF, size - pos);
        if (found == nullptr) return size;
        pos = std::size_t(static_cast<const std::uint8_t*>(found) - data);
        if (pos + 1 >= size) return size;
        const std::uint8_t next = data[pos + 1];
        if (next == 0x00 || (next >= 0xD0 && next <= 0xD7) || next == 0xFF) {
            pos += next == 0xFF ? 1 : 2;  // an FF run is fill before a marker
            continue;
        }
        return pos;
    }
    return size;
}

}  // namespace

int ExifOrientation(const std::uint8_t* tiff, std::size_t size) {
    if (size < 8) return 1;
    TiffReader r{tiff, size, false};
    if (tiff[0] == 'M' && tiff[1] == 'M') {
        r.bigEndian = true;
    } else if (!(tiff[0] == 'I' && tiff[1] == 'I')) {
        return 1;
    }
    if (r.U16(2) != 42) return 1;
    const std::size_t directory = r.U32(4);
    if (!r.Has(directory, 2)) return 1;
    const std::size_t entries = r.U16(directory);
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t entry = directory + 2 + 12 * i;
        if (!r.Has(entry, 12)) return 1;
        constexpr std::uint32_t kOrientationTag = 0x0112, kShortType = 3;
        if (r.U16(entry) != kOrientationTag) continue;
        if (r.U16(entry + 2) != kShortType || r.U32(entry + 4) != 1) return 1;
        const std::uint32_t value = r.U16(entry + 8);
        return value >= 1 && value <= 8 ? int(value) : 1;
    }
    return 1;
}

JpegLayout InspectJpeg(const std::uint8_t* data, std::size_t size) {
    JpegLayout layout;
    if (size < 4 || data[0] != 0xFF || data[1] != kSOI || data[2] != 0xFF) return layout;
    layout.startsLikeJpeg = true;
    bool orientationSeen = false;
    std::size_t pos = 2;
    while (pos < size) {
        if (data[pos] != 0xFF) {
            // Stray bytes where a marker belongs: decoders skip them with a
            // warning, and so does this walk.
            const void* next = std::memchr(data + pos, 0xFF, size - pos);
            if (next == nullptr) return layout;
            pos = std::size_t(static_cast<const std::uint8_t*>(next) - data);
        }
        while (pos < size && data[pos] == 0xFF) ++pos;
        if (pos >= size) return layout;
        const std::uint8_t marker = data[pos++];
        if (marker == kEOI) {
            layout.complete = true;
            return layout;
        }
        if (IsStandalone(marker)) continue;
        if (pos + 2 > size) return layout;
        const std::size_t length = std::size_t(data[pos]) << 8 | data[pos + 1];
        if (length < 2 || length > size - pos) return layout;
        const std::uint8_t* payload = data + pos + 2;
        const std::size_t payloadSize = length - 2;
        if (marker == kAPP1 && !orientationSeen && payloadSize >= 6 && std::memcmp(payload, "Exif\0\0", 6) == 0) {
            orientationSeen = true;
            layout.orientation = ExifOrientation(payload + 6, payloadSize - 6);
        }
        pos += length;
        if (marker == kSOS) pos = SkipEntropyData(data, size, pos);
    }
    return layout;
}

}  // namespace platform
