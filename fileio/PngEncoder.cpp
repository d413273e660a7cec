// The PNG writer: rows are filtered and deflated in pieces of whole rows on
// several threads (ParallelDeflate.h), each piece written as its own IDAT
// chunk as soon as it and those before it are done; the chunks around them
// are written here. Memory: the picture, plus a few pieces per thread.
#include <algorithm>
#include <vector>

#include <zlib.h>

#include "fileio/ParallelDeflate.h"
#include "fileio/PictureEncoders.h"
#include "fileio/PngFilter.h"

namespace fileio {

namespace {

// Rows per piece: about this many filtered bytes, which keeps hundreds of
// pieces in a large picture for the threads to share, while the re-filtered
// rows that prime each piece stay a small part of its work.
constexpr std::size_t kPieceBytes = 256 * 1024;
// Larger chunks are split: a chunk's length field must stay below 2^31.
constexpr std::size_t kMaxChunkData = std::size_t(1) << 30;

void PutBigEndian(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = std::uint8_t(value >> (24 - 8 * i));
}

// Length, type, data and the CRC of type and data; `size` is at most
// kMaxChunkData.
bool WriteChunk(const char (&type)[5], const std::uint8_t* data, std::size_t size, const ByteSink& sink) {
    std::uint8_t head[8];
    PutBigEndian(head, std::uint32_t(size));
    std::copy(type, type + 4, head + 4);
    std::uint8_t tail[4];
    // crc32 of a null pointer is its initial value, not the CRC so far.
    const uLong typeCrc = crc32(0, head + 4, 4);
    PutBigEndian(tail, std::uint32_t(size == 0 ? typeCrc : crc32(typeCrc, data, uInt(size))));
    return sink(head, 8) && (size == 0 || sink(data, size)) && sink(tail, 4);
}

// Filters rows [first, end) of the picture into `out`, one filter byte and
// channels x width bytes per row, in the file's red, green, blue (alpha)
// order; grey rows as they are.
void FilterRows(const PixelBuffer& image, std::int32_t first, std::int32_t end, bool adaptive, std::uint8_t* out) {
    const std::size_t channels = std::size_t(image.channels);
    const std::size_t rowBytes = channels * std::size_t(image.width);
    std::vector<std::uint8_t> above(rowBytes, 0), row(rowBytes), scratch(rowBytes + 1);
    const auto toRgb = [&](std::int32_t y, std::uint8_t* rgb) {
        const std::uint8_t* bgr = image.pixels + std::size_t(y) * std::size_t(image.stride);
        if (channels < 3) {
            std::copy(bgr, bgr + rowBytes, rgb);
            return;
        }
        if (channels == 4) {
            for (std::size_t i = 0; i < rowBytes; i += 4) {
                rgb[i] = bgr[i + 2];
                rgb[i + 1] = bgr[i + 1];
                rgb[i + 2] = bgr[i];
                rgb[i + 3] = bgr[i + 3];
            }
            return;
        }
        for (std::size_t i = 0; i < rowBytes; i += 3) {
            rgb[i] = bgr[i + 2];
            rgb[i + 1] = bgr[i + 1];
            rgb[i + 2] = bgr[i];
        }
    };
    if (first > 0) toRgb(first - 1, above.data());
    for (std::int32_t y = first; y < end; ++y, out += rowBytes + 1) {
        toRgb(y, row.data());
        if (adaptive) {
            png::FilterRowAdaptive(row.data(), above.data(), rowBytes, out, scratch.data(), channels);
        } else {
            png::FilterRow(png::RowFilter::None, row.data(), above.data(), rowBytes, out, channels);
        }
        above.swap(row);
    }
}

}  // namespace

bool WritePng(const PixelBuffer& image, int level, int threads, const ByteSink& sink) {
    if (image.pixels == nullptr || image.width <= 0 || image.height <= 0) return false;
    if (level < kPngLevelMin || level > kPngLevelMax) return false;
    if (image.channels < 1 || image.channels > 4) return false;
    const std::size_t filteredRow = std::size_t(image.channels) * std::size_t(image.width) + 1;
    const std::size_t rowsPerPiece = std::max<std::size_t>(1, (kPieceBytes + filteredRow - 1) / filteredRow);
    const std::size_t pieceCount = (std::size_t(image.height) + rowsPerPiece - 1) / rowsPerPiece;
    // A filtered row depends on that row and the one above only, so the rows
    // that prime a piece come out here exactly as their own piece makes them.
    const std::size_t primingRows = (kDeflateWindow + filteredRow - 1) / filteredRow;
    // Filtering gains nothing when nothing is compressed.
    const bool adaptive = level > 0;

    const PieceProducer produce = [&](std::size_t index, std::vector<std::uint8_t>& bytes) {
        const std::size_t first = index * rowsPerPiece;
        const std::size_t end = std::min(first + rowsPerPiece, std::size_t(image.height));
        const std::size_t primeFrom = first - std::min(first, primingRows);
        bytes.resize((end - primeFrom) * filteredRow);
        FilterRows(image, std::int32_t(primeFrom), std::int32_t(end), adaptive, bytes.data());
        return (first - primeFrom) * filteredRow;
    };

    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::uint8_t header[13] = {};
    PutBigEndian(header, std::uint32_t(image.width));
    PutBigEndian(header + 4, std::uint32_t(image.height));
    header[8] = 8;  // bits per channel
    // Colour type: grey, grey and alpha, RGB, RGBA.
    static const std::uint8_t kColourType[5] = {0, 0, 4, 2, 6};
    header[9] = kColourType[image.channels];
    // Compression, filter method and interlacing stay 0: deflate, adaptive, none.
    if (!sink(kSignature, sizeof kSignature) || !WriteChunk("IHDR", header, sizeof header, sink)) return false;
    // One IDAT chunk (or more, for a part beyond the chunk limit) per part of
    // the stream, written as soon as the part is ready.
    const PartConsumer writeIdat = [&](const std::uint8_t* part, std::size_t partSize) {
        for (std::size_t done = 0; done < partSize;) {
            const std::size_t size = std::min(partSize - done, kMaxChunkData);
            if (!WriteChunk("IDAT", part + done, size, sink)) return false;
            done += size;
        }
        return true;
    };
    return DeflateInPieces(pieceCount, produce, level, threads, writeIdat) && WriteChunk("IEND", nullptr, 0, sink);
}

}  // namespace fileio
