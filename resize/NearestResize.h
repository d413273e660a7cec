// Nearest-neighbour resampling (method 0 of ResizeImage).
//
// Target pixel (x, y) takes the three bytes of source pixel
// ((x * SW) div DW, (y * SH) div DH). A target row that maps to the same
// source row as the row above it is a copy of that row, Stride bytes including
// its padding; other rows write their 3 x DW pixel bytes only. The bytes are
// the same for any thread count.
#pragma once

#include "resize/PixelView.h"

void NearestResize(const PixelView& source, const PixelView& target, const ResizeGeometry& geometry);
