#include "resize/ResizeMapping.h"

#include <cmath>

#include "numbers/RoundHalfEven.h"

std::vector<std::int32_t> NearestColumnOffsets(std::int32_t sourceWidth, std::int32_t targetWidth) {
    std::vector<std::int32_t> offsets(static_cast<std::size_t>(targetWidth));
    for (std::int32_t x = 0; x < targetWidth; ++x) {
        offsets[std::size_t(x)] = 3 * NearestSourceIndex(x, sourceWidth, targetWidth);
    }
    return offsets;
}

BilinearTap BilinearTapFor(std::int64_t i, std::int32_t source, std::int32_t target) {
    // Every CImage side is below 2^30, so the product is below 2^60 and exact
    // in 64 bits. It is exact as a double only below 2^53; wide rows enlarged
    // to wide rows reach 5e17, where the conversion rounds, and the division
    // rounds too. Both together move the position by about one unit in the
    // last place, while it stays below source - 1 by (source - 1) / target,
    // over 2^22 such units: `first` is at most source - 2, so the second tap
    // never passes the end of the source row or column.
    const double position = double(std::int64_t(source - 1) * i) / double(target);
    const double first = std::floor(position);
    return BilinearTap{std::int32_t(first), std::int32_t(RoundHalfEven((position - first) * 2048.0))};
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
