// The smooth resize written out literally for the tests: for each channel,
// the first pass (horizontal over every source row, or vertical for every
// target row when SmoothVerticalFirst) into 16-bit values, then the second
// pass from those into bytes, indices clamped to the picture, with the axis
// tables of MakeSmoothAxis (their weights are checked against the kernel
// formula on their own).
#pragma once

#include "resize/SmoothAxis.h"
#include "support/ReferenceResize.h"

namespace reference {

// Writes the 3 x width pixel bytes of every row.
void Smooth(Buffer source, MutableBuffer target, SmoothFilter filter);

}  // namespace reference
