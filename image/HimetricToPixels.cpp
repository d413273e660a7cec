/*
 * Scales the length to twips, then to pixels in floating point, and checks the rounded result
 * before narrowing it.
 */
#include "image/HimetricToPixels.h"

#include <stdexcept>

#include "numbers/RoundHalfEven.h"
#include "platform/picture/Picture.h"

std::int32_t HimetricToPixels(std::int32_t himetric, bool horizontal) {
    const float twipsPerPixel = horizontal ? platform::TwipsPerPixelX() : platform::TwipsPerPixelY();
    // HIMETRIC x 1440 = twips x 2540.
    const std::int64_t twipsTimes2540 = std::int64_t(himetric) * 1440;
    // With 15 twips per pixel, 2540 gives 3657600, then 1440.0, then 96.0.
    const double pixels = double(twipsTimes2540) / 2540.0 / double(twipsPerPixel);
    const double rounded = RoundHalfEven(pixels);
    // NaN fails both comparisons.
    if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0)) {
        throw std::range_error("HIMETRIC length out of the pixel range");
    }
    return std::int32_t(rounded);
}
