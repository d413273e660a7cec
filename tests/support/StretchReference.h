// Plain implementations of the halftone stretch for tests.
//
// FloatHalftone computes each pixel's area-weighted mean in double precision
// straight from the footprint geometry, sharing no code with the fast path.
// FixedPointHalftone computes the fast path's own fixed-point formula (same
// weights, same pass order, same rounding) pixel by pixel in plain C++, so the
// vector kernels must match it byte for byte.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "platform/gdi/Gdi.h"
#include "platform/gdi/Stretch.h"

namespace stretch_test {

// A surface with its own memory, for driving StretchPixels directly.
struct Picture {
    int width = 0, height = 0, stride = 0;
    std::vector<std::uint8_t> bytes;

    Picture(int w, int h, std::uint8_t fill = 0);
    platform::Surface surface();
    std::uint8_t* at(int x, int y) { return bytes.data() + std::size_t(y) * stride + 3 * std::size_t(x); }
    const std::uint8_t* at(int x, int y) const { return bytes.data() + std::size_t(y) * stride + 3 * std::size_t(x); }
};

Picture RandomPicture(int w, int h, std::mt19937& random);

// One axis of a stretch with its negative extents turned round: the target
// span from destStart, the source span from sourceStart, and whether the two
// run in opposite directions.
struct FloatSpan {
    double destStart, destSize, sourceStart, sourceSize;
    bool mirrored;

    // Target position t as a distance from the source span's start edge, in
    // target pixels.
    double FromEdge(int t) const {
        const double j = t - destStart;
        return mirrored ? destSize - 1 - j : j;
    }
};
FloatSpan Unmirrored(int pos, int extent, int srcPos, int srcExtent);

void FloatHalftone(Picture& target, platform::StretchRect dest, const Picture& source, platform::StretchRect src);
void FixedPointHalftone(Picture& target, platform::StretchRect dest, const Picture& source, platform::StretchRect src);

}  // namespace stretch_test
