// The superres luma step written out plainly, pixel by pixel, from the
// formulas of SuperresBuckets.h and Superres.h: coordinates clamped at every
// read, the structure tensor summed afresh for each pixel, the angle found by
// walking every boundary. The fast path (Superres.cpp) must give the same
// bytes; the tests compare the two, and the trainer uses this one.
#pragma once

#include <cstdint>

#include "resize/SuperresWeights.h"

// The bucket of pixel (x, y) of a width x height luma plane.
int SuperresBucketReference(const SuperresWeights& w, const std::uint8_t* luma, std::int32_t stride, std::int32_t width,
                            std::int32_t height, std::int32_t x, std::int32_t y);

// out = the refined luma of the base plane (filter set `set`).
void SuperresRefinePlaneReference(const SuperresWeights& w, int set, const std::uint8_t* base, std::int32_t stride,
                                  std::int32_t width, std::int32_t height, std::uint8_t* out, std::int32_t outStride);
