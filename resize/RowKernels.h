// Row kernels: what one target row is, for nearest neighbour and for the two
// passes of bilinear. They know nothing about threads or row order; the
// drivers in NearestResize.cpp and BilinearResize.cpp decide those.
//
// Every kernel writes exactly the pixel bytes of its row (3 x width), never
// the padding after them, and reads only source bytes inside the row's pixels.
#pragma once

#include <cstdint>
#include <vector>

// Nearest neighbour row: target pixel x takes the 3 bytes at
// sourceRow + columnOffset[x].
struct NearestRowPlan {
    std::int32_t targetWidth = 0;
    std::int32_t sourceWidth = 0;
    std::vector<std::int32_t> columnOffset;
};
NearestRowPlan MakeNearestRowPlan(std::int32_t sourceWidth, std::int32_t targetWidth);
void NearestRow(const NearestRowPlan& plan, const std::uint8_t* sourceRow, std::uint8_t* targetRow);

// Bilinear horizontal pass: for channel c of target column x, with
// p = columnOffset[x] and w = columnWeight[x],
//   out[3x + c] = S[p + c] * (2048 - w) + S[p + 3 + c] * w,
// the exact integer the vertical pass blends (0 .. 255 * 2048).
// A one-pixel-wide source has no right-hand neighbour; its weight is 0 and
// the pixel itself stands in for it.
struct HorizontalPlan {
    std::int32_t targetWidth = 0;
    std::int32_t sourceWidth = 0;
    std::vector<std::int32_t> columnOffset;
    std::vector<std::int32_t> columnWeight;
};
HorizontalPlan MakeHorizontalPlan(std::int32_t sourceWidth, std::int32_t targetWidth);
void HorizontalRow(const HorizontalPlan& plan, const std::uint8_t* sourceRow, std::int32_t* out);

// Bilinear vertical pass: target[i] = (lower[i] * w + upper[i] * (2048 - w)) >> 22
// for i < count, where w is the weight (0..2048) of the lower source row.
void VerticalRow(const std::int32_t* upper, const std::int32_t* lower, std::int32_t lowerWeight,
                 std::int32_t count, std::uint8_t* target);
