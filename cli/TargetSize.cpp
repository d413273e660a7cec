/*
 * Turns a size rule and the source's size into the pixel size to resample to. AskedSize applies
 * the rule alone, and both TargetSizeFor and KeptAtItsSize start from its result and add the
 * noEnlarge test, so the size and the "kept" answer agree for the same arguments.
 * BitmapSizeProblem is a separate check on a size, taking 64-bit sides so that it can also
 * describe ones too large for a TargetSize.
 */
#include "cli/TargetSize.h"

#include <algorithm>
#include <cstdint>

#include "platform/gdi/BitmapSize.h"
#include "resize/ScaleMath.h"

namespace cli {

namespace {

// Divides by the source's sides, so both must be at least 1.
TargetSize AskedSize(const SizeChoice& size, std::int32_t sourceWidth, std::int32_t sourceHeight) {
    switch (size.sizeRule) {
        case SizeRule::Fit: {
            // The side with the larger reduction (or the smaller enlargement)
            // is the box's; the other follows it and stays within the box.
            if (std::int64_t(size.width) * sourceHeight <= std::int64_t(size.height) * sourceWidth) {
                // The test above compares width/sourceWidth with height/sourceHeight by
                // cross-multiplying in 64 bits, which avoids both rounding and overflow. A
                // 4000x2000 source in an 800x600 box gives 1600000 <= 2400000, so the width
                // becomes 800 and the height 2000 * 0.2 = 400. The min keeps floating-point error
                // from pushing the height past the box.
                return {size.width, std::min(size.height, TargetSide(sourceHeight, double(size.width) / sourceWidth))};
            }
            return {std::min(size.width, TargetSide(sourceWidth, double(size.height) / sourceHeight)), size.height};
        }
        case SizeRule::ExactSize: return {size.width, size.height};
        case SizeRule::Width: return {size.width, TargetSide(sourceHeight, double(size.width) / sourceWidth)};
        case SizeRule::Height: return {TargetSide(sourceWidth, double(size.height) / sourceHeight), size.height};
        case SizeRule::Scale: return {TargetSide(sourceWidth, size.scale), TargetSide(sourceHeight, size.scale)};
        case SizeRule::Step:
        default: {
            // The slider's single-precision factor, as the window stores it.
            const float factor = ScaleFactorForStep(size.step);
            return {TargetSide(sourceWidth, factor), TargetSide(sourceHeight, factor)};
        }
    }
}

}  // namespace

TargetSize TargetSizeFor(const SizeChoice& size, std::int32_t sourceWidth, std::int32_t sourceHeight) {
    const TargetSize asked = AskedSize(size, sourceWidth, sourceHeight);
    // Both sides must fit for the source to be kept. With an asked size of 600x400 a 300x200
    // source stays 300x200, but with 400x100 it becomes 400x100, wider than it was.
    if (size.noEnlarge && sourceWidth <= asked.width && sourceHeight <= asked.height) {
        return {sourceWidth, sourceHeight};
    }
    return asked;
}

bool KeptAtItsSize(const SizeChoice& size, std::int32_t sourceWidth, std::int32_t sourceHeight) {
    const TargetSize asked = AskedSize(size, sourceWidth, sourceHeight);
    // Must stay the same test as in TargetSizeFor, or a picture could be reported as kept and yet
    // get another size.
    return size.noEnlarge && sourceWidth <= asked.width && sourceHeight <= asked.height;
}

std::string SizeText(std::int64_t width, std::int64_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

std::string BitmapSizeProblem(std::int64_t width, std::int64_t height) {
    using platform::BitmapBytes, platform::kLargestBitmapBytes;
    // Comes first so that zero and negative sides never reach the byte count or its unsigned
    // comparison.
    if (width < 1 || height < 1) return "it has no pixels";
    const std::string limit = "the limit is " + std::to_string(kLargestBitmapBytes) + " bytes";
    const std::optional<std::uint64_t> bytes = BitmapBytes(width, height);
    if (!bytes) {
        // A side that alone is beyond the limit: no byte count is worth giving.
        return "too large (a side of " + std::to_string(std::max(width, height)) + " pixels; " + limit + ")";
    }
    if (*bytes <= std::uint64_t(kLargestBitmapBytes)) return {};
    return "too large (" + std::to_string(*bytes) + " bytes, the limit is " + std::to_string(kLargestBitmapBytes) + ")";
}

}  // namespace cli
