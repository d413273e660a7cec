// Rounding to the nearest integer, ties to the even one: the rule of every
// conversion from floating point to integer in the program.
//
// std::nearbyint and std::rint follow the ambient rounding mode (fesetround),
// so under FE_UPWARD they send 2.5 to 3. RoundHalfEven uses only operations
// that are exact in every mode: truncation, comparisons, fmod, and the
// subtraction of a value's own integer part (both have the same sign, and the
// integer part is zero or within a factor of two of the value).
#pragma once

#include <cmath>

// The integer nearest to `value` as a double, ties to the even one. NaN and
// the infinities come back unchanged, and so does the sign of a zero result.
inline double RoundHalfEven(double value) {
    const double whole = std::trunc(value);
    const double fraction = std::fabs(value - whole);
    // A non-zero fraction means |value| < 2^52, where whole +- 1 is exact.
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0)) {
        return whole + std::copysign(1.0, value);
    }
    return whole;
}
