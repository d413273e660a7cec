// The structural similarity (SSIM) of two pictures of one size, as Wang,
// Bovik, Sheikh and Simoncelli define it (2004), on luma.
//
// Each picture becomes luma Y = 0.299 R + 0.587 G + 0.114 B (unrounded, 0 to
// 255). About every pixel whose 11 x 11 window lies inside the picture, the
// window's Gaussian weights (sigma 1.5, summing to 1) give the local means,
// variances and covariance, and
//   SSIM = (2 mx my + C1) (2 sxy + C2) / ((mx^2 + my^2 + C1) (sx^2 + sy^2 + C2))
// with C1 = (0.01 x 255)^2 and C2 = (0.03 x 255)^2; the result is the mean
// over those windows (no padding: the reference implementation's "valid"
// positions). A side below 11 pixels shrinks the window on that axis to the
// side, its Gaussian weights cut there and summed to 1 again. 1 for identical
// pictures; lower the less alike.
//
// Cost: one pass over both pictures; it keeps 11 filtered rows of five
// sums (doubles) at a time, about 440 bytes per pixel of width, nothing
// picture-sized.
#pragma once

#include "fileio/PictureEncoders.h"

namespace measure {

// Both pictures must have the same width and height, each at least 1.
double MeasureSsim(const fileio::PixelBuffer& a, const fileio::PixelBuffer& b);

}  // namespace measure
