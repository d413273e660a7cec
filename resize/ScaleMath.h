// The scale arithmetic shared by the window's slider and the command line.
//
// A slider step v (an exponent in tenths, kScaleStepMin..kScaleStepMax) gives
// the factor 2^(v/10), kept in single precision; a side times that stored
// factor, rounded to the nearest integer with ties to even and at least 1,
// gives the target side. Both are pure functions of their arguments.
#pragma once

#include <cstdint>

constexpr int kScaleStepMin = -30;
constexpr int kScaleStepMax = 30;
// The slider's page step, which is also the divisor of the exponent.
constexpr int kScaleStepsPerDoubling = 10;

// 2^(step / largeChange), the exponent divided and the power taken in double
// precision, then rounded to single precision: step 10 gives 2, -30 gives 0.125,
// 1 gives 1.07177340984344482421875.
float ScaleFactorForStep(int step, int largeChange = kScaleStepsPerDoubling);

// side x factor in double precision, rounded to nearest with ties to even, and
// at least 1. A single-precision factor (the slider's) widens exactly, and its
// product with a side below 2^29 is exact. Products at or beyond 2^31 give
// INT32_MAX, a size no bitmap can have, so the caller's creation fails cleanly.
std::int32_t TargetSide(std::int32_t side, double factor);

// The side a picture is reduced to before a round trip enlarges it back by
// `factor` (above 0): side / factor in double precision, rounded to nearest
// with ties to even, and at least 1.
std::int32_t ReducedSide(std::int32_t side, double factor);
