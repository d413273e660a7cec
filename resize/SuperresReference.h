// The superres luma step written out plainly, pixel by pixel, from the
// formulas of SuperresBuckets.h and Superres.h: coordinates clamped at every
// read, the structure tensor summed afresh for each pixel, the angle found by
// walking every boundary. The fast path (Superres.cpp) must give the same
// bytes; the tests compare the two, and the trainer uses this one.
#pragma once

#include <cstdint>

#include "resize/SuperresWeights.h"

// One 8-bit plane.
struct SuperresPlane {
    const std::uint8_t* data = nullptr;
    std::int32_t stride = 0, width = 0, height = 0;
};

// The range that a refined base pixel (x, y) is held to, when the base is
// 2^shift times the source on each axis: the least and largest of the 2 x 2
// source pixels around its position in the source (column floor((x + 1/2) /
// 2^shift - 1/2) and the next, rows the same, held inside the source). The
// first stage (shift 1) widens it to the pixel's own base value, so that it
// rings no further than lanczos3; later stages keep it as it is, since their
// base is lanczos3 of a picture that already rings.
void SuperresSourceRange(const SuperresPlane& source, int shift, std::int32_t x, std::int32_t y, int& low, int& high);

// The bucket of pixel (x, y) of a width x height luma plane.
int SuperresBucketReference(const SuperresWeights& w, const std::uint8_t* luma, std::int32_t stride, std::int32_t width,
                            std::int32_t height, std::int32_t x, std::int32_t y);

// out = the refined luma of the base plane (filter set `set`), held to the
// ranges of `source`, of which base is 2^shift times the size.
void SuperresRefinePlaneReference(const SuperresWeights& w, int set, const SuperresPlane& source, int shift,
                                  const SuperresPlane& base, std::uint8_t* out, std::int32_t outStride);
