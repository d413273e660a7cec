#include "resize/ScaleMath.h"

#include <cfenv>
#include <cmath>
#include <limits>

float ScaleFactorForStep(int step, int largeChange) {
    const double exponent = double(step) / double(largeChange);
    return float(std::pow(2.0, exponent));
}

std::int32_t TargetSide(std::int32_t side, float factor) {
    // The product of a 32-bit side and a float is exact in double precision.
    const double product = double(side) * double(factor);
    // std::nearbyint rounds in the current mode, which is to-nearest-even by default.
    const double rounded = std::nearbyint(product);
    if (!(rounded < 2147483648.0)) return std::numeric_limits<std::int32_t>::max();
    const auto target = std::int32_t(rounded);
    return target < 1 ? 1 : target;
}
