// Bilinear resampling with 11-bit fixed-point weights (method 2 of ResizeImage).
//
// Each target byte is (lower * wy + upper * (2048 - wy)) >> 22, where upper and
// lower are the horizontal blends S[p + c] * (2048 - wx) + S[p + C + c] * wx of
// source rows y0 and y0 + 1, C the bytes a pixel has (3, or 1, 2 or 4 for
// ChannelImage's pictures: each channel on its own by the same formula). The work is done in two passes with the same
// integers: each source row a band needs is blended horizontally once into a
// small ring of integer rows, and the vertical pass combines two of them. Only
// the C x DW pixel bytes of each target row are written. The bytes are the same
// for any thread count.
#pragma once

#include "resize/PixelView.h"

void BilinearResize(const PixelView& source, const PixelView& target, const ResizeGeometry& geometry, int channels = 3);
