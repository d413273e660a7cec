// Encoders from a pixel buffer (rows top to bottom, each `stride` bytes) to
// the bytes of a picture file, handed in order to a sink. A pixel is 3 bytes
// (blue, green, red) unless the buffer says otherwise: 1 (grey), 2 (grey,
// alpha) or 4 (blue, green, red, alpha; alpha straight). The BMP takes 3
// only, the JPEG 1 or 3, the PNG any.
//
// The BMP is an uncompressed 24-bit bottom-up file with a BITMAPFILEHEADER and
// a BITMAPINFOHEADER; row padding bytes are written as zeros whatever the
// buffer holds there. The PNG is 8 bits per channel grey, grey and alpha,
// RGB or RGBA (as the buffer's channels), not interlaced, each
// row filtered by the adaptive heuristic (none at level 0) and compressed on
// several threads into one zlib stream (ParallelDeflate.h); its bytes depend on
// the pixels and the level only. The JPEG is baseline JFIF from TurboJPEG,
// one grey component for grey buffers.
//
// Each returns false when the picture cannot be encoded or the sink fails,
// and raises std::bad_alloc when memory runs out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "fileio/OutputFormat.h"

namespace fileio {

struct PixelBuffer {
    const std::uint8_t* pixels = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t stride = 0;
    int channels = 3;
};

// Takes the next `size` bytes of the file; false stops the encoder.
using ByteSink = std::function<bool(const std::uint8_t* data, std::size_t size)>;

constexpr std::uint32_t kBmpHeadersSize = 14 + 40;
constexpr std::int32_t kJpegMaxSide = 65500;  // libjpeg's limit, a little below the format's 65535

bool WriteBmp(const PixelBuffer& image, const ByteSink& sink);
bool WritePng(const PixelBuffer& image, int level, int threads, const ByteSink& sink);
bool WriteJpeg(const PixelBuffer& image, int quality, JpegSubsampling subsampling, const ByteSink& sink);

// The encoder for `format` with its settings from `options`.
bool EncodePicture(OutputFormat format, const EncoderOptions& options, const PixelBuffer& image, const ByteSink& sink);

// Why `format` cannot hold a picture of the buffer's size ("a JPEG is at most
// 65500 pixels wide and high"), or nothing when it can.
std::optional<std::string> SizeProblem(OutputFormat format, const PixelBuffer& image);

}  // namespace fileio
