#include "measure/Difference.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/gdi/BitmapSize.h"

namespace measure {

namespace {

// The bytes of a row that are compared: each byte as it is, except that with
// alpha (2 or 4 channels) colour is premultiplied by it, c x a / 255 rounded
// to nearest, so that colour under transparent pixels, which no one sees,
// counts for nothing, and the alpha counts as a channel of its own.
// Row `y` as compared: the row itself, or made in `bytes`.
const std::uint8_t* ComparedBytes(const fileio::PixelBuffer& picture, std::int32_t y,
                                  std::vector<std::uint8_t>& bytes) {
    const int channels = picture.channels;
    const std::uint8_t* row = picture.pixels + std::size_t(y) * std::size_t(picture.stride);
    if (channels != 2 && channels != 4) return row;
    const std::size_t rowBytes = std::size_t(picture.width) * std::size_t(channels);
    bytes.assign(row, row + rowBytes);
    for (std::size_t i = 0; i < rowBytes; i += std::size_t(channels)) {
        const unsigned alpha = row[i + std::size_t(channels) - 1];
        for (int c = 0; c < channels - 1; ++c)
            bytes[i + std::size_t(c)] = std::uint8_t((row[i + std::size_t(c)] * alpha + 127) / 255);
    }
    return bytes.data();
}

}  // namespace

Difference MeasureDifference(const fileio::PixelBuffer& a, const fileio::PixelBuffer& b) {
    Difference difference;
    std::uint64_t sum = 0;
    std::uint64_t squares = 0;
    const std::size_t rowBytes = std::size_t(a.width) * std::size_t(a.channels);
    std::vector<std::uint8_t> bytesA, bytesB;
    for (std::int32_t y = 0; y < a.height; ++y) {
        const std::uint8_t* rowA = ComparedBytes(a, y, bytesA);
        const std::uint8_t* rowB = ComparedBytes(b, y, bytesB);
        for (std::size_t i = 0; i < rowBytes; ++i) {
            const int d = std::abs(int(rowA[i]) - int(rowB[i]));
            difference.largest = std::max(difference.largest, d);
            sum += std::uint64_t(d);
            squares += std::uint64_t(d * d);
        }
    }
    const double count = double(rowBytes) * double(a.height);
    if (count == 0) return difference;
    difference.mean = double(sum) / count;
    const double meanSquare = double(squares) / count;
    difference.psnr =
        squares == 0 ? std::numeric_limits<double>::infinity() : 10.0 * std::log10(255.0 * 255.0 / meanSquare);
    return difference;
}

std::vector<std::uint8_t> DifferencePicture(const std::vector<fileio::PixelBuffer>& pictures, std::int32_t& stride) {
    const fileio::PixelBuffer& first = pictures.front();
    const int channels = first.channels;
    const bool alpha = channels == 2 || channels == 4;
    const int shown = alpha ? channels - 1 : channels;
    stride = std::int32_t(platform::RowStride(first.width, shown));
    std::vector<std::uint8_t> result(std::size_t(stride) * std::size_t(first.height), 0);
    std::vector<std::uint8_t> bytesP, bytesQ;
    for (std::size_t p = 0; p < pictures.size(); ++p) {
        for (std::size_t q = p + 1; q < pictures.size(); ++q) {
            for (std::int32_t y = 0; y < first.height; ++y) {
                const std::uint8_t* rowP = ComparedBytes(pictures[p], y, bytesP);
                const std::uint8_t* rowQ = ComparedBytes(pictures[q], y, bytesQ);
                std::uint8_t* out = result.data() + std::size_t(y) * std::size_t(stride);
                for (std::int32_t x = 0; x < first.width; ++x) {
                    const std::size_t at = std::size_t(x) * std::size_t(channels);
                    // With alpha, each colour byte also shows the alpha's difference.
                    const int alphaDifference =
                        alpha ? std::abs(int(rowP[at + std::size_t(shown)]) - int(rowQ[at + std::size_t(shown)])) : 0;
                    for (int c = 0; c < shown; ++c) {
                        const int d = std::max(
                            alphaDifference, std::abs(int(rowP[at + std::size_t(c)]) - int(rowQ[at + std::size_t(c)])));
                        std::uint8_t& byte = out[std::size_t(x) * std::size_t(shown) + std::size_t(c)];
                        byte = std::max(byte, std::uint8_t(d));
                    }
                }
            }
        }
    }
    return result;
}

}  // namespace measure
