// Helpers for the encoder tests: pixel buffers with marked row padding,
// encoding into memory, and decoders that share no code with the encoders
// (Qt's readers, libpng, zlib's inflate).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fileio/OutputFormat.h"
#include "fileio/PictureEncoders.h"

namespace encodertest {

using Bytes = std::vector<std::uint8_t>;

// Blue, green, red bytes, rows top to bottom, no padding.
struct Picture {
    int width = 0;
    int height = 0;
    Bytes bgr;
};

// What the test pictures show.
enum class Content {
    Photo,   // smooth shading with fine grain and a few hard edges
    Smooth,  // gradients only, for the lossy JPEG comparisons
};

Picture MakePicture(int width, int height, Content content);

// The picture in a buffer laid out as the encoders take it, each row padded
// to a multiple of 4 bytes, the padding filled with a marker value that must
// never reach a file.
class PaddedBuffer {
public:
    explicit PaddedBuffer(const Picture& picture);
    fileio::PixelBuffer View() const;

private:
    int width_, height_, stride_;
    Bytes bytes_;
};

// The encoder's output; a failed encode is reported through gtest and gives
// an empty result.
Bytes Encode(fileio::OutputFormat format, const fileio::EncoderOptions& options, const Picture& picture);

// Decoded by Qt's reader for `format` ("BMP", "PNG", "JPEG"); empty on failure.
Picture DecodeWithQt(const Bytes& file, const char* format);
// Decoded by libpng's own reader; empty on failure.
Picture DecodeWithLibpng(const Bytes& file);

// The PNG's IDAT data inflated by zlib, which checks the stream's adler32.
// Checks the signature, that every chunk's CRC is right and that the stream
// ends exactly with the data; a failed check is reported through gtest and
// gives an empty result.
Bytes InflatePngData(const Bytes& file);

// The largest absolute difference of any channel, and the mean one.
struct Difference {
    int largest = 0;
    double mean = 0.0;
};
Difference Compare(const Picture& a, const Picture& b);

}  // namespace encodertest
