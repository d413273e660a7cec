// Pixel work behind StretchBlt: scaling one rectangle of a 24-bit surface into
// a rectangle of another.
//
// Halftone: every target pixel is the area-weighted mean of the source pixels
// its footprint covers, computed in fixed point (weights of each pixel sum to
// exactly one, results rounded half up), so a uniform picture stays uniform
// and a 1:1 stretch is an exact copy. Only the part of a footprint inside the
// source bitmap counts; target pixels whose footprint lies wholly outside it
// are left unchanged. The bytes are the same for every thread count and every
// instruction set.
#pragma once

#include "platform/gdi/Gdi.h"

namespace platform {

struct StretchRect {
    int x = 0, y = 0;           // top-left corner
    int width = 0, height = 0;  // may be negative: the rectangle runs left or up from x, y
};

// Scales `src` (on `source`) into `dest` (on `target`). Extents of opposite
// sign on an axis mirror it. Writes only target pixels inside the target
// surface (never a row's padding bytes), takes only source pixels inside the
// source surface and reads no memory outside the source bitmap's block.
// `halftone`: area-weighted mean; otherwise the source pixel under the centre
// of each target pixel. Large stretches are spread over up to ThreadLimit()
// threads (platform/parallel.h). A failed allocation, on any thread, raises
// std::bad_alloc here.
void StretchPixels(const Surface& target, StretchRect dest, const Surface& source, StretchRect src, bool halftone);

}  // namespace platform
