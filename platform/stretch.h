// Pixel work behind StretchBlt: scaling one rectangle of a 24-bit surface into
// a rectangle of another.
#pragma once

#include "platform/gdi.h"

namespace platform {

struct StretchRect {
    int x = 0, y = 0;           // top-left corner
    int width = 0, height = 0;  // may be negative: the rectangle runs left or up from x, y
};

// Scales `src` (on `source`) into `dest` (on `target`). Extents of opposite
// sign on an axis mirror it. Writes only target pixels inside the target
// surface and reads only source pixels inside the source surface.
// `halftone`: area-weighted mean; otherwise the nearest source pixel.
void StretchPixels(const Surface& target, StretchRect dest, const Surface& source, StretchRect src,
                   bool halftone);

}  // namespace platform
