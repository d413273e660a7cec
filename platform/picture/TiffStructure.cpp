/*
 * Walks the first directory of a TIFF held in memory and reports its picture size, missing bytes
 * or too little pixel data. The three checks share one path: a reader fixed to the file's byte
 * order, then the directory's bounds, then its 12-byte entries one by one. An entry's values are
 * read only after their range has been checked against the data. The header check may hold just
 * the start of the file, so it tells bytes not at hand from bytes the file lacks; the other two
 * take the data as the whole file.
 */
#include "platform/picture/TiffStructure.h"

#include <cstring>
#include <limits>

namespace platform {
namespace {

constexpr std::uint16_t kImageWidth = 256, kImageLength = 257, kStripOffsets = 273, kStripByteCounts = 279,
                        kTileOffsets = 324, kTileByteCounts = 325;
constexpr std::uint16_t kShort = 3, kLong = 4;
constexpr std::size_t kEntrySize = 12;

// Reads the file's numbers in its byte order, within `size` bytes only.
class TiffReader {
public:
    TiffReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size), bigEndian_(data[0] == 'M') {}

    // Subtracting after the first test, rather than adding offset and length, keeps huge values
    // from wrapping around.
    bool Has(std::uint64_t offset, std::uint64_t length) const { return offset <= size_ && length <= size_ - offset; }
    // Does no bounds check of its own: callers first make sure, through Has or the directory's
    // bounds, that the bytes are there.
    std::uint32_t U16(std::size_t at) const {
        return bigEndian_ ? std::uint32_t(data_[at]) << 8 | data_[at + 1]
                          : std::uint32_t(data_[at + 1]) << 8 | data_[at];
    }
    std::uint32_t U32(std::size_t at) const {
        return bigEndian_ ? U16(at) << 16 | U16(at + 2) : U16(at + 2) << 16 | U16(at);
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    bool bigEndian_;
};

// One directory entry: tag, type, count and where its values are (inside
// the entry when they fit in its 4 bytes).
struct Entry {
    std::uint16_t tag = 0, type = 0;
    std::uint32_t count = 0;
    std::uint64_t valuesAt = 0;
};

// The whole 12-byte entry must lie within the data; its values need not, which ValuesFit checks
// later.
Entry ReadEntry(const TiffReader& reader, std::size_t at) {
    Entry entry;
    entry.tag = std::uint16_t(reader.U16(at));
    entry.type = std::uint16_t(reader.U16(at + 2));
    entry.count = reader.U32(at + 4);
    // Widened to 64 bits, as a count near 2^32 times 4 would overflow 32. Types other than SHORT
    // are sized as 4 bytes here, but ValuesFit refuses those that are not LONG.
    const std::uint64_t bytes = std::uint64_t(entry.count) * (entry.type == kShort ? 2 : 4);
    // Two SHORTs take 4 bytes and sit in the entry itself, at + 8; two LONGs take 8, so the same
    // field holds their file offset instead.
    entry.valuesAt = bytes <= 4 ? at + 8 : reader.U32(at + 8);
    return entry;
}

// Value `index` of a SHORT or LONG entry; its bytes must be within the data.
std::uint32_t Value(const TiffReader& reader, const Entry& entry, std::uint32_t index) {
    if (entry.type == kShort) return reader.U16(std::size_t(entry.valuesAt + 2ull * index));
    return reader.U32(std::size_t(entry.valuesAt + 4ull * index));
}

// Must hold before Value is called. It also refuses types whose width Value does not know.
bool ValuesFit(const TiffReader& reader, const Entry& entry) {
    if (entry.type != kShort && entry.type != kLong) return false;
    return reader.Has(entry.valuesAt, std::uint64_t(entry.count) * (entry.type == kShort ? 2 : 4));
}

// With no problem and inside false, the directory lies beyond the bytes at hand and nothing can be
// said about it yet.
struct Directory {
    std::string problem;
    bool cut = false;     // the problem is that the file ends too soon
    bool inside = false;  // the whole directory lies within the data
    std::uint64_t offset = 0;
    std::uint32_t entries = 0;
};

// Finds the first directory of the file whose first `size` bytes are given.
Directory FirstDirectory(const TiffReader& reader, std::size_t size, std::uint64_t fileSize) {
    Directory directory;
    if (size < 8) {
        directory.cut = true;
        directory.problem = "the TIFF file ends inside its header";
        return directory;
    }
    // A BigTIFF has a different header layout, so the 32-bit offset below would be meaningless for
    // it.
    if (reader.U16(2) == 43) {
        directory.problem = "a BigTIFF file, which is not read";
        return directory;
    }
    directory.offset = reader.U32(4);
    // The header fills bytes 0 to 7, so no directory can start before 8. The 2 bytes are the entry
    // count; the offset is 64-bit, so the sum cannot wrap.
    if (directory.offset < 8 || directory.offset + 2 > fileSize) {
        directory.cut = true;
        directory.problem = "the TIFF file ends before its first directory";
        return directory;
    }
    if (!reader.Has(directory.offset, 2)) return directory;  // beyond the bytes at hand
    directory.entries = reader.U16(std::size_t(directory.offset));
    if (directory.entries == 0) {
        directory.problem = "the TIFF file's first directory is empty";
    } else if (directory.offset + 2 + std::uint64_t(directory.entries) * kEntrySize > fileSize) {
        directory.cut = true;
        directory.problem = "the TIFF file ends inside its first directory";
    } else {
        // Ten entries at offset 8 need bytes 10 to 129, so a head of 130 bytes holds them.
        directory.inside = reader.Has(directory.offset + 2, std::uint64_t(directory.entries) * kEntrySize);
    }
    return directory;
}

}  // namespace

bool IsTiff(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return false;
    const bool little = data[0] == 'I' && data[1] == 'I' && data[3] == 0 && (data[2] == 42 || data[2] == 43);
    const bool big = data[0] == 'M' && data[1] == 'M' && data[2] == 0 && (data[3] == 42 || data[3] == 43);
    return little || big;
}

PictureHeader InspectTiffHeader(const std::uint8_t* head, std::size_t size, std::uint64_t fileSize) {
    PictureHeader header;
    const TiffReader reader(head, size);
    const Directory directory = FirstDirectory(reader, size, fileSize);
    header.problem = directory.problem;
    // A directory outside the head is no error: the header goes back without a size and without a
    // problem.
    if (!header.problem.empty() || !directory.inside) return header;
    bool hasWidth = false, hasLength = false;
    for (std::uint32_t i = 0; i < directory.entries; ++i) {
        const Entry entry = ReadEntry(reader, std::size_t(directory.offset + 2 + i * kEntrySize));
        if ((entry.tag != kImageWidth && entry.tag != kImageLength) || entry.count < 1) continue;
        if (!ValuesFit(reader, entry)) continue;
        (entry.tag == kImageWidth ? header.width : header.height) = Value(reader, entry, 0);
        (entry.tag == kImageWidth ? hasWidth : hasLength) = true;
    }
    if (!hasWidth || !hasLength) {
        header.problem = "the TIFF file's first directory gives no picture size";
        header.width = header.height = 0;
    }
    return header;
}

std::string TiffTruncation(const std::uint8_t* data, std::size_t size) {
    const TiffReader reader(data, size);
    // The data is the whole file, so a directory without a problem is also inside it, and the loop
    // below can read its entries unchecked.
    const Directory directory = FirstDirectory(reader, size, size);
    // Only a file that ends too soon is truncated; the loader reports the rest.
    if (!directory.problem.empty()) return directory.cut ? directory.problem : std::string();
    // The offsets and byte counts of the strips (or tiles), pairwise.
    Entry offsets, counts;
    for (std::uint32_t i = 0; i < directory.entries; ++i) {
        const Entry entry = ReadEntry(reader, std::size_t(directory.offset + 2 + i * kEntrySize));
        if (entry.tag == kStripOffsets || entry.tag == kTileOffsets) offsets = entry;
        if (entry.tag == kStripByteCounts || entry.tag == kTileByteCounts) counts = entry;
    }
    // Tag 0 is the default of an Entry and means that the loop did not find it.
    if (offsets.tag == 0 || counts.tag == 0) return {};  // the decoder reports what is missing
    if (!ValuesFit(reader, offsets) || !ValuesFit(reader, counts)) {
        return "the TIFF file ends inside its first directory's values";
    }
    // Stops at the shorter list, so neither is read past its checked values.
    for (std::uint32_t i = 0; i < offsets.count && i < counts.count; ++i) {
        if (!reader.Has(Value(reader, offsets, i), Value(reader, counts, i))) {
            return "the TIFF file ends before the end of its picture data";
        }
    }
    return {};
}

std::string TiffDamage(const std::uint8_t* data, std::size_t size) {
    constexpr std::uint16_t kBitsPerSample = 258, kCompression = 259, kSamplesPerPixel = 277;
    const TiffReader reader(data, size);
    const Directory directory = FirstDirectory(reader, size, size);
    if (!directory.problem.empty() || !directory.inside) return {};
    // These values stand when a tag is absent: uncompressed, one sample, one bit. Zero width or
    // height means no size was found, which ends the check below.
    std::uint64_t width = 0, height = 0, compression = 1, samples = 1, bits = 1;
    Entry counts;
    for (std::uint32_t i = 0; i < directory.entries; ++i) {
        const Entry entry = ReadEntry(reader, std::size_t(directory.offset + 2 + i * kEntrySize));
        if (entry.tag == kTileOffsets || entry.tag == kTileByteCounts) return {};  // strips only
        if (entry.count < 1 || !ValuesFit(reader, entry)) continue;
        const std::uint64_t first = Value(reader, entry, 0);
        if (entry.tag == kImageWidth) width = first;
        if (entry.tag == kImageLength) height = first;
        if (entry.tag == kCompression) compression = first;
        if (entry.tag == kSamplesPerPixel) samples = first;
        // Only the first sample's depth is read, and it is applied to all samples.
        if (entry.tag == kBitsPerSample) bits = first;
        if (entry.tag == kStripByteCounts) counts = entry;
    }
    // Uncompressed strips hold every row whole; only they have a fixed size.
    // Without byte counts the decoder guesses them from the file's size.
    if (compression != 1 || width == 0 || height == 0) return {};
    // Up to 2^32 x 2^16 x 2^16 bits a row, 2^32 rows: wider than 64 bits.
    const unsigned __int128 rowBytes = ((unsigned __int128)width * samples * bits + 7) / 8;
    // Rows are rounded up to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2 bytes. At
    // 100x50 with 3 samples of 8 bits, a row is 300 bytes and the picture 15000.
    const unsigned __int128 needed = rowBytes * height;
    // Without byte counts the file's whole size is the upper limit of what the strips could hold,
    // and the loop below has nothing to add.
    std::uint64_t held = counts.tag == 0 ? size : 0;
    // Stops once enough is found. Fewer than 2^32 counts, each below 2^32, cannot overflow the
    // 64-bit sum.
    for (std::uint32_t i = 0; i < counts.count && held < needed; ++i) held += Value(reader, counts, i);
    if (held >= needed) return {};
    // std::to_string takes no 128-bit number, so only a value that fits in 64 bits is written out.
    const std::string neededText =
        needed > std::numeric_limits<std::uint64_t>::max() ? "more than 2^64" : std::to_string(std::uint64_t(needed));
    return "the TIFF holds too little data for its " + std::to_string(width) + "x" + std::to_string(height) +
           " picture (" + std::to_string(held) + " bytes of uncompressed strips for " + neededText + ")";
}

}  // namespace platform
