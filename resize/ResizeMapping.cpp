#include "resize/ResizeMapping.h"

#include <cmath>

std::vector<std::int32_t> NearestColumnOffsets(std::int32_t sourceWidth, std::int32_t targetWidth) {
    std::vector<std::int32_t> offsets(static_cast<std::size_t>(targetWidth));
    for (std::int32_t x = 0; x < targetWidth; ++x) {
        offsets[std::size_t(x)] = 3 * NearestSourceIndex(x, sourceWidth, targetWidth);
    }
    return offsets;
}

BilinearTap BilinearTapFor(std::int64_t i, std::int32_t source, std::int32_t target) {
    // The product is below 2^62, exact in 64 bits; as a double it is exact
    // below 2^53, which every CImage side pair satisfies (both below 2^31).
    const double position = double(std::int64_t(source - 1) * i) / double(target);
    const double first = std::floor(position);
    // std::nearbyint rounds in the current mode: to nearest, ties to even.
    return BilinearTap{std::int32_t(first), std::int32_t(std::nearbyint((position - first) * 2048.0))};
}

BilinearColumns BilinearColumnTable(std::int32_t sourceWidth, std::int32_t targetWidth) {
    BilinearColumns columns;
    columns.offset.resize(std::size_t(targetWidth));
    columns.weight.resize(std::size_t(targetWidth));
    for (std::int32_t x = 0; x < targetWidth; ++x) {
        const BilinearTap tap = BilinearTapFor(x, sourceWidth, targetWidth);
        columns.offset[std::size_t(x)] = 3 * tap.first;
        columns.weight[std::size_t(x)] = tap.weight;
    }
    return columns;
}
