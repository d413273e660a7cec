// The target size of a request, worked out from the source's size as the
// window does, and the limit every bitmap must keep.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "cli/CommandLine.h"
#include "image/CImage.h"

namespace cli {

struct TargetSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// Each side is the source's times the factor, rounded to the nearest integer
// with ties to even and at least 1 (TargetSide). A given width or height
// alone is kept exactly and the other side follows with the factor
// given / source. Fit makes the side with the larger reduction the box's
// and the other follow in proportion, within the box. With noEnlarge, a
// source within the size so worked out keeps its own size.
TargetSize TargetSizeFor(const SizeChoice& size, std::int32_t sourceWidth, std::int32_t sourceHeight);

// Whether noEnlarge keeps a source of this size at its size (no resampling).
bool KeptAtItsSize(const SizeChoice& size, std::int32_t sourceWidth, std::int32_t sourceHeight);

// "640x480".
std::string SizeText(std::int64_t width, std::int64_t height);

// Empty when a width x height bitmap can be made; otherwise the reason, e.g.
// "too large (30000000000 bytes, the limit is 2147483647)", or for a side
// beyond 2^31 - 1 pixels "too large (a side of 3000000000 pixels; the limit
// is 2147483647 bytes)".
std::string BitmapSizeProblem(std::int64_t width, std::int64_t height);

}  // namespace cli
