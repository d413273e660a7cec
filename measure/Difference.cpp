/*
 * Compares pictures row by row through each buffer's own stride, so buffers padded differently can
 * still be compared. One function reduces two pictures to figures, the other folds many into a
 * picture of their largest disagreements.
 */
#include "measure/Difference.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "platform/gdi/BitmapSize.h"

namespace measure {

Difference MeasureDifference(const fileio::PixelBuffer& a, const fileio::PixelBuffer& b) {
    // The defaults of 0 are also the answer for a picture without bytes, where the divisions below
    // would be 0 / 0.
    Difference difference;
    std::uint64_t sum = 0;
    std::uint64_t squares = 0;
    const std::size_t rowBytes = std::size_t(a.width) * 3;
    for (std::int32_t y = 0; y < a.height; ++y) {
        const std::uint8_t* rowA = a.pixels + std::size_t(y) * std::size_t(a.stride);
        const std::uint8_t* rowB = b.pixels + std::size_t(y) * std::size_t(b.stride);
        for (std::size_t i = 0; i < rowBytes; ++i) {
            const int d = std::abs(int(rowA[i]) - int(rowB[i]));
            difference.largest = std::max(difference.largest, d);
            sum += std::uint64_t(d);
            // The sums stay in integers, so no rounding builds up over the picture; one square is
            // at most 65025.
            squares += std::uint64_t(d * d);
        }
    }
    const double count = double(rowBytes) * double(a.height);
    if (count == 0) return difference;
    difference.mean = double(sum) / count;
    const double meanSquare = double(squares) / count;
    // If every byte differs by 1, the mean square is 1 and the result is about 48.13 dB. Equal
    // pictures would divide by zero, hence the separate case.
    difference.psnr =
        squares == 0 ? std::numeric_limits<double>::infinity() : 10.0 * std::log10(255.0 * 255.0 / meanSquare);
    return difference;
}

std::vector<std::uint8_t> DifferencePicture(const std::vector<fileio::PixelBuffer>& pictures, std::int32_t& stride) {
    // Needs at least one picture, whose size is used for all of them. A single picture forms no
    // pair and gives an all-zero result.
    const fileio::PixelBuffer& first = pictures.front();
    stride = std::int32_t(platform::BitmapStride(first.width));
    std::vector<std::uint8_t> result(std::size_t(stride) * std::size_t(first.height), 0);
    const std::size_t rowBytes = std::size_t(first.width) * 3;
    for (std::size_t p = 0; p < pictures.size(); ++p) {
        for (std::size_t q = p + 1; q < pictures.size(); ++q) {
            for (std::int32_t y = 0; y < first.height; ++y) {
                const std::uint8_t* rowP = pictures[p].pixels + std::size_t(y) * std::size_t(pictures[p].stride);
                const std::uint8_t* rowQ = pictures[q].pixels + std::size_t(y) * std::size_t(pictures[q].stride);
                std::uint8_t* out = result.data() + std::size_t(y) * std::size_t(stride);
                for (std::size_t i = 0; i < rowBytes; ++i) {
                    // Keeps the running maximum: bytes 10, 13 and 40 differ by 3, 30 and 27, so 30
                    // remains.
                    out[i] = std::max(out[i], std::uint8_t(std::abs(int(rowP[i]) - int(rowQ[i]))));
                }
            }
        }
    }
    return result;
}

}  // namespace measure
