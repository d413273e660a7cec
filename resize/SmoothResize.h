// The smooth methods, bicubic (Catmull-Rom) and Lanczos3: separable filters
// on a centre-aligned grid with the edge pixels repeated, widened by the
// reduction factor when reducing (see SmoothAxis.h for the weights).
//
// The first pass filters the source's bytes into 16-bit values with
// kSmoothIntermediateBits fractional bits, the second filters those into the
// target's bytes, rounded to nearest and clamped to 0 .. 255. The vertical
// pass goes first when the target has less than half the source's rows (the
// costlier horizontal pass then runs over the target's rows only, which pays
// from there on: at 1/8 it takes less than half the time), the horizontal
// pass first otherwise. The order is a function of the sizes alone, and
// both passes are integer arithmetic, so every instruction set and thread
// count gives the same bytes.
//
// Costs of one call: the two axis tables and the row plan, built once (10
// bytes per horizontal tap and target column, 2 per vertical tap and target
// row). Taps are 4 (bicubic) or 6 (Lanczos3) when enlarging, about 4 or 6
// times the reduction factor when reducing, never more than the source's
// size. Per thread that takes part: horizontal first (the target keeps at
// least half the rows, so at most 12 vertical taps), a ring of as many rows
// of channels x target width 16-bit values as there are vertical taps; vertical
// first, one row of channels x source width 16-bit values and one of target bytes.
// Memory that cannot be had raises std::bad_alloc; the target is then left
// partly written.
#pragma once

#include <cstdint>
#include <memory>

#include "image/CImage.h"
#include "resize/PixelView.h"
#include "resize/SmoothAxis.h"

// Whether the vertical pass goes first for these heights.
constexpr bool SmoothVerticalFirst(std::int32_t sourceHeight, std::int32_t targetHeight) {
    return 2 * std::int64_t(targetHeight) < sourceHeight;
}

// Writes the channels x width pixel bytes of every target row, never the
// padding. Pixels have 3 bytes, or 1, 2 or 4 (ChannelImage's pictures): each
// channel is filtered on its own by the same formulas.
void SmoothResize(const PixelView& source, const PixelView& target, const ResizeGeometry& geometry, SmoothFilter filter,
                  int channels = 3);

// A new image of NewWidth x NewHeight resampled from Source by `filter`, made
// as ResizeImage makes its targets: never null, without a bitmap when the
// target cannot be created, left as CreateNewImage made it when Source holds
// no pixels. Uses ImageResize::ThreadCount() threads.
std::shared_ptr<CImage> ResizeImageSmooth(const CImage& Source, std::int32_t NewWidth, std::int32_t NewHeight,
                                          SmoothFilter filter);
