// How far two pictures of the same size are apart, byte by byte: the largest
// and the mean absolute difference of the colour bytes (row padding left out)
// and the peak signal-to-noise ratio 10 log10(255^2 / mean squared difference).
// Pictures with alpha (2 or 4 channels) are compared as they show: their
// colour premultiplied by the alpha (rounded to nearest), and the alpha as a
// byte of its own.
#pragma once

#include <cstdint>
#include <vector>

#include "fileio/PictureEncoders.h"

namespace measure {

struct Difference {
    int largest = 0;
    double mean = 0.0;
    double psnr = 0.0;  // in dB; infinity for identical pictures
};

// Both pictures must have the same width, height and channels.
Difference MeasureDifference(const fileio::PixelBuffer& a, const fileio::PixelBuffer& b);

// The picture of where the pictures disagree: each colour byte is the largest
// absolute difference of that byte over every pair of `pictures` (all of one
// size and channels). Rows of `width` x 3 bytes (x 1 for grey pictures)
// padded to `stride`, padding zero; for pictures with alpha each byte is
// also at least the difference of the alpha there.
std::vector<std::uint8_t> DifferencePicture(const std::vector<fileio::PixelBuffer>& pictures, std::int32_t& stride);

}  // namespace measure
