// Nearest-neighbour resampling (method 0 of ResizeImage).
//
// Target pixel (x, y) takes the C bytes (3, or 1, 2 or 4 for ChannelImage's
// pictures) of source pixel
// ((x * SW) div DW, (y * SH) div DH). A target row that maps to the same
// source row as the row above it is a copy of that row, Stride bytes including
// its padding; other rows write their C x DW pixel bytes only. The bytes are
// the same for any thread count.
#pragma once

#include "resize/PixelView.h"

void NearestResize(const PixelView& source, const PixelView& target, const ResizeGeometry& geometry, int channels = 3);
