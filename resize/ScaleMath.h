// The scale arithmetic shared by the window's slider and the command line.
#pragma once

#include <cstdint>

// 2^(step / largeChange) computed in double precision and rounded to single
// precision: step 10 gives 2, step -30 gives 0.125.
float ScaleFactorForStep(int step, int largeChange = 10);

// side x factor in double precision, rounded to nearest with ties to even,
// and at least 1. Sides whose product leaves the 32-bit range give INT32_MAX.
std::int32_t TargetSide(std::int32_t side, float factor);
