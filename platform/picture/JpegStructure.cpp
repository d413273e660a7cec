#include "platform/picture/JpegStructure.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace platform {
namespace {

constexpr std::uint8_t kSOI = 0xD8, kEOI = 0xD9, kSOS = 0xDA, kAPP1 = 0xE1, kTEM = 0x01;

// Start-of-frame markers: C0 to CF except DHT (C4), JPG (C8) and DAC (CC).
bool IsFrameMarker(std::uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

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

namespace {

// What the frame header says, as far as the data bounds need it.
struct JpegFrame {
    enum class Coding { None, SequentialHuffman, ProgressiveHuffman, Other };
    Coding coding = Coding::None;
    std::uint64_t width = 0, height = 0;
    struct Component {
        int id = 0;
        std::uint64_t blocks = 0;  // 8x8 blocks of the component on its own
        bool dcSeen = false;       // a first DC scan covered it
    };
    std::vector<Component> components;
    std::uint64_t blocks = 0;  // all components together
};

// Reads a start-of-frame payload; false when it is too short to hold one.
bool ReadFrame(std::uint8_t marker, const std::uint8_t* p, std::size_t size, JpegFrame& frame) {
    if (size < 6) return false;
    frame.height = std::uint64_t(p[1]) << 8 | p[2];
    frame.width = std::uint64_t(p[3]) << 8 | p[4];
    const std::size_t count = p[5];
    if (size < 6 + 3 * count) return false;
    frame.coding = marker == 0xC0 || marker == 0xC1 ? JpegFrame::Coding::SequentialHuffman
                   : marker == 0xC2                 ? JpegFrame::Coding::ProgressiveHuffman
                                                    : JpegFrame::Coding::Other;
    int hMax = 1, vMax = 1;
    for (std::size_t i = 0; i < count; ++i) {
        hMax = std::max(hMax, p[7 + 3 * i] >> 4);
        vMax = std::max(vMax, p[7 + 3 * i] & 15);
    }
    frame.components.clear();
    frame.blocks = 0;
    for (std::size_t i = 0; i < count; ++i) {
        JpegFrame::Component c;
        c.id = p[6 + 3 * i];
        const int h = std::max(1, p[7 + 3 * i] >> 4), v = std::max(1, p[7 + 3 * i] & 15);
        // A component's samples: the frame's size scaled by its sampling
        // factors, rounded up; its blocks: those samples in 8x8 squares.
        const std::uint64_t columns = (frame.width * h + hMax - 1) / hMax;
        const std::uint64_t rows = (frame.height * v + vMax - 1) / vMax;
        c.blocks = ((columns + 7) / 8) * ((rows + 7) / 8);
        frame.blocks += c.blocks;
        frame.components.push_back(c);
    }
    return true;
}

// How many passes over the frame's blocks the scans may make together.
constexpr std::uint64_t kMaxBlockPasses = 64;

}  // namespace

JpegLayout InspectJpeg(const std::uint8_t* data, std::size_t size) {
    JpegLayout layout;
    // Decoders take a file that opens with SOI as a JPEG and skip stray bytes
    // after it, so this walk does too (below) rather than leave it to them.
    if (size < 4 || data[0] != 0xFF || data[1] != kSOI) return layout;
    layout.startsLikeJpeg = true;
    bool orientationSeen = false;
    JpegFrame frame;
    std::uint64_t blockVisits = 0;  // blocks of every scan so far, summed
    std::size_t pos = 2;
    auto fail = [&](std::string problem) {
        if (layout.problem.empty()) layout.problem = std::move(problem);
    };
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
            layout.end = pos;
            if (frame.coding == JpegFrame::Coding::ProgressiveHuffman) {
                for (const JpegFrame::Component& c : frame.components) {
                    if (!c.dcSeen) fail("the progressive JPEG has no first scan of one of its colour components");
                }
            }
            return layout;
        }
        if (IsStandalone(marker)) continue;
        if (pos + 2 > size) return layout;
        const std::size_t length = std::size_t(data[pos]) << 8 | data[pos + 1];
        if (length < 2) {
            // No decoder reads past this, however long the file.
            fail("the JPEG file is damaged: the marker segment at byte " + std::to_string(pos - 2) +
                 " gives a length of " + std::to_string(length));
            return layout;
        }
        if (length > size - pos) return layout;
        const std::uint8_t* payload = data + pos + 2;
        const std::size_t payloadSize = length - 2;
        if (marker == kAPP1 && !orientationSeen && payloadSize >= 6 && std::memcmp(payload, "Exif\0\0", 6) == 0) {
            orientationSeen = true;
            layout.orientation = ExifOrientation(payload + 6, payloadSize - 6);
        }
        if (IsFrameMarker(marker) && frame.coding == JpegFrame::Coding::None) {
            if (ReadFrame(marker, payload, payloadSize, frame)) {
                layout.width = std::int64_t(frame.width);
                layout.height = std::int64_t(frame.height);
            }
        }
        pos += length;
        if (marker != kSOS) continue;
        ++layout.scans;
        const std::size_t start = pos;
        pos = SkipEntropyData(data, size, pos);
        const bool terminated = pos < size;  // a marker follows: the scan is whole
        // The blocks the scan codes, and the fewest bits any Huffman coding
        // of them takes: a sequential block is at least a DC and an AC code
        // of one bit each, a progressive DC scan a code or a bit per block;
        // progressive AC scans may cover thousands of blocks with one code.
        std::uint64_t blocks = 0, leastBits = 0;
        const std::size_t count = payloadSize >= 1 ? payload[0] : 0;
        if (payloadSize >= 1 + 2 * count + 3) {
            const int spectralStart = payload[1 + 2 * count];
            const int approximationHigh = payload[3 + 2 * count] >> 4;
            for (std::size_t i = 0; i < count; ++i) {
                for (JpegFrame::Component& c : frame.components) {
                    if (c.id != payload[1 + 2 * i]) continue;
                    blocks += c.blocks;
                    if (frame.coding == JpegFrame::Coding::SequentialHuffman) leastBits += 2 * c.blocks;
                    if (frame.coding == JpegFrame::Coding::ProgressiveHuffman && spectralStart == 0) {
                        leastBits += c.blocks;
                        if (approximationHigh == 0) c.dcSeen = true;
                    }
                    break;
                }
            }
        }
        blockVisits += blocks;
        if (terminated && leastBits > std::uint64_t(pos - start) * 8) {
            fail("the JPEG holds too little data for its " + std::to_string(frame.width) + "x" +
                 std::to_string(frame.height) + " picture (scan " + std::to_string(layout.scans) + ": " +
                 std::to_string(pos - start) + " bytes for " + std::to_string(blocks) + " blocks)");
        }
        if (layout.scans > kMaxJpegScans) {
            fail("the JPEG has more than " + std::to_string(kMaxJpegScans) + " scans");
        } else if (frame.blocks > 0 && blockVisits > kMaxBlockPasses * frame.blocks) {
            fail("the JPEG's scans pass over its blocks more than " + std::to_string(kMaxBlockPasses) + " times");
        }
    }
    return layout;
}

}  // namespace platform
