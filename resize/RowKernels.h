// Row kernels: what one target row is, for nearest neighbour and for the two
// passes of bilinear. They know nothing about threads or row order; the
// drivers in NearestResize.cpp and BilinearResize.cpp decide those.
//
// A plan holds the per-column tables of one resize, built once per call and
// shared read-only by all threads. The kernels are compiled for every SIMD
// instruction set Highway targets; ChosenRowKernels picks the best one the
// processor supports, once per resize. Every instruction set produces the
// same bytes: the arithmetic is integer and exact.
//
// Every kernel writes exactly the pixel bytes of its row (3 x width), never
// the padding after them, and reads only source bytes inside the row's pixels.
#pragma once

#include <cstdint>
#include <vector>

// Nearest neighbour row: target pixel x takes the C bytes at
// sourceRow + columnOffset[x], C the channels (3, or 1, 2 or 4 for
// ChannelImage's pictures).
struct NearestRowPlan {
    int channels = 3;
    std::int32_t targetWidth = 0;
    std::int32_t sourceWidth = 0;
    std::vector<std::int32_t> columnOffset;
    // Pixels 0 .. blockPixels * shuffleBlocks - 1 go in blocks of
    // blockPixels (four with three channels; 4, 8 or 16 bytes' worth with
    // 1, 2 or 4): the 16 source bytes at blockBase[b] hold all the bytes
    // block b needs, and blockIndices[16b .. 16b + 15] says which byte goes
    // where.
    std::int32_t blockPixels = 4;
    std::int32_t shuffleBlocks = 0;
    std::vector<std::int32_t> blockBase;
    std::vector<std::uint8_t> blockIndices;
    // Pixels before wideEnd (and after the blocks) are moved with 4-byte
    // loads and stores whose fourth byte the next pixel overwrites.
    std::int32_t wideEnd = 0;
};
NearestRowPlan MakeNearestRowPlan(std::int32_t sourceWidth, std::int32_t targetWidth, int channels = 3);

// Bilinear horizontal pass: for channel c of target column x, with
// p = columnOffset[x], w = columnWeight[x] and C the channels (3, or 1, 2
// or 4 for ChannelImage's pictures),
//   out[Cx + c] = S[p + c] * (2048 - w) + S[p + C + c] * w,
// the exact integer the vertical pass blends (0 .. 255 * 2048).
// A one-pixel-wide source has no right-hand neighbour; its weight is 0 and
// the pixel itself stands in for it (rightStep 0 instead of C).
struct HorizontalPlan {
    int channels = 3;
    std::int32_t targetWidth = 0;
    std::int32_t sourceWidth = 0;
    std::int32_t rightStep = 3;
    std::vector<std::int32_t> columnOffset;
    std::vector<std::int32_t> columnWeight;
    // Values 0 .. 4 * shuffleBlocks - 1 go four at a time: the 16 source bytes
    // at blockBase[b] hold both taps of all four, and blockIndices picks them
    // into (left, 0, right, 0) byte quadruples, that is 16-bit (left, right)
    // pairs; valueWeights[2j], [2j + 1] are (2048 - w, w) for value j.
    std::int32_t shuffleBlocks = 0;
    std::vector<std::int32_t> blockBase;
    std::vector<std::uint8_t> blockIndices;
    std::vector<std::int16_t> valueWeights;
    // Pixels after the blocks and before pixelPathEnd go one at a time,
    // from an 8-byte load; pixelWeightPairs[x] is (w << 16) | (2048 - w).
    // columnOffset[x] is C x the source column.
    std::int32_t pixelPathEnd = 0;
    std::vector<std::int32_t> pixelWeightPairs;
};
HorizontalPlan MakeHorizontalPlan(std::int32_t sourceWidth, std::int32_t targetWidth, int channels = 3);

// Horizontal rows are written in whole vectors: give `out` room for this many values.
std::size_t HorizontalRowCapacity(std::int32_t targetWidth, int channels = 3);

// The same formulas as plain loops: the horizontal pass's values from value
// `first` to the end of the row, the vertical pass's for values first ..
// count - 1. The vector kernels finish their rows with them; the scalar
// target uses nothing else.
void HorizontalValuesPlain(const HorizontalPlan& plan, const std::uint8_t* sourceRow, std::int32_t* out,
                           std::int32_t first);
void VerticalValuesPlain(const std::int32_t* upper, const std::int32_t* lower, std::int32_t lowerWeight,
                         std::int32_t first, std::int32_t count, std::uint8_t* target);

struct RowKernels {
    // Writes the C x targetWidth pixel bytes of one target row.
    void (*nearestRow)(const NearestRowPlan& plan, const std::uint8_t* sourceRow, std::uint8_t* targetRow);
    // Writes C x targetWidth blended values of each of `rows` (1 or 2)
    // source rows: sourceRows[r] into outs[r].
    void (*horizontalRows)(const HorizontalPlan& plan, const std::uint8_t* const* sourceRows, std::int32_t* const* outs,
                           int rows);
    // For each of `rows` (1 or 2) target rows r, with w = lowerWeights[r]
    // the weight (0..2048) of the lower source row:
    //   targets[r][i] = (lower[i] * w + upper[i] * (2048 - w)) >> 22, i < count.
    void (*verticalRows)(const std::int32_t* upper, const std::int32_t* lower, const std::int32_t* lowerWeights,
                         int rows, std::int32_t count, std::uint8_t* const* targets);
    // The same bytes, written with streaming stores where the instruction set
    // allows (see streamRow); two targets must then share their address modulo 32.
    void (*verticalRowsStreaming)(const std::int32_t* upper, const std::int32_t* lower,
                                  const std::int32_t* lowerWeights, int rows, std::int32_t count,
                                  std::uint8_t* const* targets);
    // Copies `bytes` bytes with stores that bypass the caches where the
    // target allows it (for targets much larger than the caches, whose rows
    // are not read again soon). Call FinishStreaming before the bytes are
    // read by another thread.
    void (*streamRow)(const std::uint8_t* from, std::uint8_t* to, std::size_t bytes);
};

// Orders the streamed stores of this thread before its later stores.
void FinishStreaming();

// The kernels for the best instruction set available now (tests may restrict
// the choice with hwy::SetSupportedTargetsForTest).
RowKernels ChosenRowKernels();
