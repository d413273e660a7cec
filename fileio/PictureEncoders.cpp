/*
 * Chooses the writer for a format, writes BMP files itself and words the reason when a format
 * cannot hold a picture's size. Metadata is added by wrapping the caller's sink, so the PNG and
 * JPEG writers need to know nothing about it. The BMP path runs the size check before its first
 * byte goes out, and its 32-bit header arithmetic depends on that. A sink that returns false ends
 * the BMP at once.
 */
#include "fileio/PictureEncoders.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "fileio/MetadataInsertion.h"
#include "platform/gdi/BitmapSize.h"

namespace fileio {

namespace {

// Computed in 64 bits so that an oversized picture shows up as a large number instead of wrapping
// to a small one that would pass the limit.
std::uint64_t BmpFileSize(const PixelBuffer& image) {
    const std::uint64_t paddedRow = std::uint64_t(platform::BitmapStride(image.width));
    return kBmpHeadersSize + paddedRow * std::uint64_t(image.height);
}

// Shifting gives the low byte first whatever the machine's own byte order: 2835 (0x0B13) in 4
// bytes becomes 13 0B 00 00.
void PutLittleEndian(std::uint8_t* at, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[i] = std::uint8_t(value >> (8 * i));
}

// 72 dots per inch, the customary default, in pixels per metre.
constexpr std::uint32_t kPixelsPerMetre = 2835;

}  // namespace

bool WriteBmp(const PixelBuffer& image, const ByteSink& sink) {
    if (image.pixels == nullptr || image.width <= 0 || image.height <= 0 || image.channels != 3) return false;
    // Past this check the whole file fits in 32 bits, so the casts of the sizes below lose
    // nothing.
    if (SizeProblem(OutputFormat::Bmp, image)) return false;
    const std::uint32_t rowBytes = 3 * std::uint32_t(image.width);
    const std::uint32_t paddedRow = std::uint32_t(platform::BitmapStride(image.width));
    const std::uint64_t imageBytes = std::uint64_t(paddedRow) * std::uint32_t(image.height);

    // Zeroed first, so the fields not set below, such as the reserved ones, go out as 0.
    std::uint8_t header[kBmpHeadersSize] = {};
    // BITMAPFILEHEADER
    header[0] = 'B';
    header[1] = 'M';
    PutLittleEndian(header + 2, std::uint32_t(kBmpHeadersSize + imageBytes), 4);  // bfSize
    PutLittleEndian(header + 10, kBmpHeadersSize, 4);                             // bfOffBits
    // BITMAPINFOHEADER
    PutLittleEndian(header + 14, 40, 4);                           // biSize
    PutLittleEndian(header + 18, std::uint32_t(image.width), 4);   // biWidth
    PutLittleEndian(header + 22, std::uint32_t(image.height), 4);  // biHeight > 0: bottom-up
    PutLittleEndian(header + 26, 1, 2);                            // biPlanes
    PutLittleEndian(header + 28, 24, 2);                           // biBitCount
    PutLittleEndian(header + 30, 0, 4);                            // biCompression = BI_RGB
    PutLittleEndian(header + 34, std::uint32_t(imageBytes), 4);    // biSizeImage
    PutLittleEndian(header + 38, kPixelsPerMetre, 4);
    PutLittleEndian(header + 42, kPixelsPerMetre, 4);
    if (!sink(header, sizeof header)) return false;

    // Rows go out bottom row first, gathered into blocks of about 1 MiB so that
    // large pictures need few system calls and little extra memory.
    const std::uint32_t rowsPerBlock = std::max<std::uint32_t>(1, (1u << 20) / paddedRow);
    // At width 1000 a row takes 3000 bytes and a block holds 349 rows. The minimum of 1 matters
    // for rows longer than 1 MiB: with 0 rows per block the loop below would never advance.
    std::vector<std::uint8_t> block(std::size_t(rowsPerBlock) * paddedRow, 0);
    // Signed, because the loops end when it drops to -1 after the top row.
    std::int32_t row = image.height - 1;
    while (row >= 0) {
        std::size_t filled = 0;
        for (std::uint32_t i = 0; i < rowsPerBlock && row >= 0; ++i, --row) {
            std::memcpy(block.data() + filled, image.pixels + std::size_t(row) * std::size_t(image.stride), rowBytes);
            std::memset(block.data() + filled + rowBytes, 0, paddedRow - rowBytes);
            filled += paddedRow;
        }
        // The last block may be partly filled: 800 rows at 349 per block go out as 349, 349 and
        // 102.
        if (!sink(block.data(), filled)) return false;
    }
    return true;
}

bool EncodePicture(OutputFormat format, const EncoderOptions& options, const PixelBuffer& image,
                   const ByteSink& given) {
    // BMP is excluded here, so metadata set for it is ignored and the caller's sink is used
    // directly.
    const bool insert = options.metadata != nullptr && !options.metadata->empty() && format != OutputFormat::Bmp;
    const ByteSink sink = insert ? InsertingSink(format, *options.metadata, given) : given;
    switch (format) {
        case OutputFormat::Png: return WritePng(image, options.pngLevel, options.threads, sink);
        case OutputFormat::Jpeg: return WriteJpeg(image, options.jpegQuality, options.jpegSubsampling, sink);
        case OutputFormat::Bmp:
        default: return WriteBmp(image, sink);
    }
}

// Both limits are inclusive: a JPEG side of 65500 passes and 65501 does not. A 40000x40000 BMP
// needs 4800000054 bytes and is refused.
std::optional<std::string> SizeProblem(OutputFormat format, const PixelBuffer& image) {
    // The file size field has 32 bits.
    if (format == OutputFormat::Bmp && BmpFileSize(image) > 0xFFFFFFFFu) {
        return "a BMP file is at most 4 GiB, and " + std::to_string(image.width) + "x" + std::to_string(image.height) +
               " needs " + std::to_string(BmpFileSize(image)) + " bytes";
    }
    // The frame header stores each side in 16 bits; libjpeg takes a little less.
    if (format == OutputFormat::Jpeg && (image.width > kJpegMaxSide || image.height > kJpegMaxSide)) {
        return "a JPEG is at most " + std::to_string(kJpegMaxSide) + " pixels wide and high, not " +
               std::to_string(image.width) + "x" + std::to_string(image.height);
    }
    return std::nullopt;
}

}  // namespace fileio
