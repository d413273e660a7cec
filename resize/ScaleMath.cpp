#include "resize/ScaleMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "numbers/RoundHalfEven.h"

float ScaleFactorForStep(int step, int largeChange) {
    // A floating-point division: step 1 is the exponent 0.1, not 0.
    const double exponent = double(step) / double(largeChange);
    return float(std::pow(2.0, exponent));
}

std::int32_t TargetSide(std::int32_t side, double factor) {
    const double product = double(side) * factor;
    const double rounded = RoundHalfEven(product);
    // Written so that a NaN product lands here too.
    if (!(rounded < 2147483648.0)) return std::numeric_limits<std::int32_t>::max();
    if (rounded < 1.0) return 1;
    return std::int32_t(rounded);
}

std::int32_t ReducedSide(std::int32_t side, double factor) {
    // A quotient of a side by a factor above 1 is below the side: no overflow.
    const double rounded = RoundHalfEven(double(side) / factor);
    if (!(rounded >= 1.0)) return 1;
    return std::int32_t(std::min(rounded, double(side)));
}
