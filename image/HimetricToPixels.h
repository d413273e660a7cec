// Converting a picture's HIMETRIC length (0.01 mm) into screen pixels.
//
// Used by CImage::LoadPictureFromFile; in a header of its own so that its
// rounding and range rules can be tested directly.
#pragma once

#include <cstdint>

// pixels = (L x 1440) / 2540.0 / twips per pixel, the screen's twips per pixel
// read anew on each call along X (`horizontal`) or Y, rounded to the nearest
// integer with ties to the even one. The product L x 1440 is formed in 64
// bits, so every 32-bit length converts (a 32-bit product would wrap beyond
// 1491308 HIMETRIC). Raises std::range_error when the result is not a finite
// value within a signed 32-bit integer.
std::int32_t HimetricToPixels(std::int32_t himetric, bool horizontal);
