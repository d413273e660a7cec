// SSIM computed the plain way, for checking measure::MeasureSsim: luma of
// every pixel into a whole-picture array, then for each window position the
// 2-D Gaussian weights (sigma 1.5, the window min(11, side) per axis, weights
// summing to 1) applied directly to the window's pixels.
#pragma once

#include <cstdint>

namespace testsupport {

// `a` and `b`: width x height pixels of blue, green, red bytes, no padding.
double ReferenceSsim(int width, int height, const std::uint8_t* a, const std::uint8_t* b);

}  // namespace testsupport
