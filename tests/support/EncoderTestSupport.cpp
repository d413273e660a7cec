/*
 * Makes test pictures, encodes them in memory through fileio::EncodePicture, and reads the files
 * back with Qt, libpng and zlib, so that an encoder is not judged by its own code. A Picture goes
 * through PaddedBuffer into Encode, its bytes go to one of the decoders, and Compare measures the
 * decoded Picture against the first one. InflatePngData works a level lower: it walks the PNG
 * chunks and returns the unpacked data before any row filter is undone. Failures give empty
 * results, which Compare reports in turn.
 */
#include "support/EncoderTestSupport.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include <QByteArray>
#include <QImage>

#include "platform/gdi/BitmapSize.h"

namespace encodertest {

namespace {

// Not zero, so that an encoder that took row padding for pixels would produce a visibly different
// picture.
constexpr std::uint8_t kPaddingMarker = 0xA5;

// PNG stores its numbers with the highest byte first. The casts come before the shifts so that a
// first byte of 128 or more does not overflow a signed int. Four bytes must be readable.
std::uint32_t BigEndian(const std::uint8_t* at) {
    return std::uint32_t(at[0]) << 24 | std::uint32_t(at[1]) << 16 | std::uint32_t(at[2]) << 8 | at[3];
}

}  // namespace

Picture MakePicture(int width, int height, Content content) {
    Picture picture{width, height, Bytes(std::size_t(width) * height * 3)};
    // A fixed start makes the grain the same on every call. It must not be zero, because the
    // shifts and XORs below would then give zero forever.
    std::uint32_t noise = 2463534242u;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = &picture.bgr[(std::size_t(y) * width + x) * 3];
            int b, g, r;
            if (content == Content::Smooth) {
                // Gentle waves, at most about one level per pixel.
                b = int(40 + 150 * (0.5 + 0.5 * std::sin(x * 0.007 + y * 0.005)));
                // The steepest slope is 60 * 0.013 = 0.78 levels per pixel.
                g = int(60 + 120 * (0.5 + 0.5 * std::sin(x * 0.013)));
                r = int(60 + 120 * (0.5 + 0.5 * std::cos(y * 0.011)));
            } else {
                noise ^= noise << 13;
                noise ^= noise >> 17;
                noise ^= noise << 5;
                // The remainder 0 to 8 becomes a grain of -4 to 4.
                const int grain = int(noise % 9) - 4;
                // Cells of 7x5 pixels form diagonal bands, one cell in four an edge. In the top
                // row x = 0 to 6 is an edge, 7 to 27 is not, and 28 starts the next.
                const bool edge = (x / 7 + y / 5) % 4 == 0;
                const int shade = int(40 + 180 * (0.5 + 0.5 * std::sin(x * 0.05 + y * 0.03)));
                b = edge ? 250 - shade : shade + grain;
                g = (x * 3) % 256 + grain;
                r = edge ? (y * 2) % 256 / 3 : (y * 2) % 256 - grain;
            }
            // Grain can push a value out of range: without the clamp, a green of -4 at x = 0 would
            // wrap to 252.
            p[0] = std::uint8_t(std::clamp(b, 0, 255));
            p[1] = std::uint8_t(std::clamp(g, 0, 255));
            p[2] = std::uint8_t(std::clamp(r, 0, 255));
        }
    }
    return picture;
}

PaddedBuffer::PaddedBuffer(const Picture& picture)
    : width_(picture.width),
      height_(picture.height),
      stride_(int(platform::BitmapStride(picture.width))),
      bytes_(std::size_t(stride_) * picture.height, kPaddingMarker) {
    // Only the pixel bytes are copied, so the rest of each row keeps the marker. For a width of 5
    // that is 15 bytes in a row of 16, with one marker byte left.
    const std::size_t rowBytes = std::size_t(width_) * 3;
    for (int y = 0; y < height_; ++y) {
        std::memcpy(&bytes_[std::size_t(y) * stride_], &picture.bgr[y * rowBytes], rowBytes);
    }
}

fileio::PixelBuffer PaddedBuffer::View() const { return {bytes_.data(), width_, height_, stride_}; }

// The callback appends each piece in the order it arrives and returns true to accept it. If
// encoding fails, the pieces collected so far are dropped and the result is empty.
Bytes Encode(fileio::OutputFormat format, const fileio::EncoderOptions& options, const Picture& picture) {
    const PaddedBuffer buffer(picture);
    Bytes file;
    const bool encoded =
        fileio::EncodePicture(format, options, buffer.View(), [&](const std::uint8_t* data, std::size_t size) {
            file.insert(file.end(), data, data + size);
            return true;
        });
    EXPECT_TRUE(encoded) << picture.width << "x" << picture.height;
    return encoded ? file : Bytes();
}

Picture DecodeWithQt(const Bytes& file, const char* format) {
    const QImage image =
        QImage::fromData(QByteArray::fromRawData(reinterpret_cast<const char*>(file.data()), qsizetype(file.size())),
                         format)
            .convertToFormat(QImage::Format_BGR888);
    // A file that Qt cannot decode gives an empty picture with no failure recorded here, so the
    // caller must check for it or pass it to Compare.
    if (image.isNull()) return {};
    Picture picture{image.width(), image.height(), Bytes(std::size_t(image.width()) * image.height() * 3)};
    const std::size_t rowBytes = std::size_t(image.width()) * 3;
    for (int y = 0; y < image.height(); ++y) std::memcpy(&picture.bgr[y * rowBytes], image.constScanLine(y), rowBytes);
    return picture;
}

Picture DecodeWithLibpng(const Bytes& file) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return {};
    // Set before PNG_IMAGE_SIZE is used, because that size depends on the format. The row stride
    // of 0 passed below asks for rows without padding, as Picture needs.
    image.format = PNG_FORMAT_BGR;
    Picture picture{int(image.width), int(image.height), Bytes(PNG_IMAGE_SIZE(image))};
    if (!png_image_finish_read(&image, nullptr, picture.bgr.data(), 0, nullptr)) {
        ADD_FAILURE() << "libpng: " << image.message;
        png_image_free(&image);
        return {};
    }
    return picture;
}

// One zlib stream may be split across IDAT chunks at any byte, so their contents are joined before
// inflating. The result still has the filter byte at the start of each row.
Bytes InflatePngData(const Bytes& file) {
    static const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (file.size() < 8 || std::memcmp(file.data(), kSignature, 8) != 0) {
        ADD_FAILURE() << "no PNG signature";
        return {};
    }
    Bytes stream;
    std::string last;
    for (std::size_t at = 8; at < file.size();) {
        // A chunk has at least 12 bytes: length, type and CRC, 4 each. This test must come before
        // the next one, whose subtraction would otherwise wrap around.
        if (file.size() - at < 12) {
            ADD_FAILURE() << "a chunk is cut short at " << at;
            return {};
        }
        const std::uint32_t length = BigEndian(&file[at]);
        if (length > file.size() - at - 12) {
            ADD_FAILURE() << "a chunk runs past the end at " << at;
            return {};
        }
        // The CRC covers the type and the data but not the length field, hence the start at + 4
        // and the size 4 + length.
        const std::uint32_t crc = std::uint32_t(crc32(0, &file[at + 4], 4 + length));
        if (crc != BigEndian(&file[at + 8 + length])) {
            ADD_FAILURE() << "wrong CRC in the chunk at " << at;
            return {};
        }
        last.assign(reinterpret_cast<const char*>(&file[at + 4]), 4);
        if (last == "IDAT") stream.insert(stream.end(), &file[at + 8], &file[at + 8 + length]);
        at += 12 + length;
    }
    EXPECT_EQ(last, "IEND");

    z_stream inflater{};
    EXPECT_EQ(inflateInit(&inflater), Z_OK);
    Bytes data;
    Bytes out(1 << 16);
    inflater.next_in = stream.data();
    inflater.avail_in = uInt(stream.size());
    int status = Z_OK;
    // Each call yields up to 64 KiB, and next_out marks where its output ends. A stream that is
    // cut short also ends the loop, since inflate reports Z_BUF_ERROR when it can make no
    // progress.
    while (status == Z_OK) {
        inflater.next_out = out.data();
        inflater.avail_out = uInt(out.size());
        status = inflate(&inflater, Z_NO_FLUSH);
        data.insert(data.end(), out.data(), inflater.next_out);
    }
    // Input left after the end of the stream means extra bytes in the IDAT data, which counts as a
    // failure too.
    const std::size_t left = inflater.avail_in;
    inflateEnd(&inflater);
    // Z_DATA_ERROR here is a broken stream or a wrong adler32.
    if (status != Z_STREAM_END || left != 0) {
        ADD_FAILURE() << "inflate ended with " << status << " and " << left << " bytes left";
        return {};
    }
    return data;
}

Difference Compare(const Picture& a, const Picture& b) {
    Difference difference;
    if (a.width != b.width || a.height != b.height || a.bgr.size() != b.bgr.size() || a.bgr.empty()) {
        ADD_FAILURE() << "sizes differ: " << a.width << "x" << a.height << " and " << b.width << "x" << b.height;
        // Above 255, the largest possible difference, so that a check against any real tolerance
        // fails as well. Two empty pictures also end here, which keeps the mean from dividing by
        // zero.
        difference.largest = 256;
        return difference;
    }
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < a.bgr.size(); ++i) {
        const int d = std::abs(int(a.bgr[i]) - int(b.bgr[i]));
        difference.largest = std::max(difference.largest, d);
        sum += std::uint64_t(d);
    }
    // The mean is per colour byte, not per pixel: two pixels with one byte off by 6 give largest 6
    // and mean 6 / 6 = 1.
    difference.mean = double(sum) / double(a.bgr.size());
    return difference;
}

}  // namespace encodertest
