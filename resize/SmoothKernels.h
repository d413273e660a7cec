// Row kernels of the smooth resize, for either order of the two passes:
// the first pass turns 3-byte pixels into 16-bit values with
// kSmoothIntermediateBits fractional bits, the second turns those values
// into the target's bytes. Horizontal first: horizontalRow, then
// verticalRows; vertical first: verticalBytes, then horizontalValues.
// They know nothing about threads or row order; SmoothResize.cpp decides.
//
// Both passes are integer sums of products that never overflow, so every
// instruction set gives the same bytes as the formulas below. Every tap lies
// inside the source row (see SmoothAxis.h); the vector path loads 16 bytes
// where two taps need six, so the last target pixels of a row, whose loads
// would pass the row's end, go through the plain loop.
#pragma once

#include <cstdint>
#include <vector>

#include "resize/SmoothAxis.h"

struct SmoothRowPlan {
    // Bytes (or values) a pixel has: 3, or 1, 2 and 4 for ChannelImage's pictures.
    int channels = 3;
    std::int32_t sourceWidth = 0;
    std::int32_t targetWidth = 0;
    std::int32_t taps = 0;
    std::int32_t groups = 0;  // taps taken two at a time: (taps + 1) / 2
    // With 1, 2 or 4 channels, taps taken 8 / channels at a time: a block of
    // eight samples, one load.
    std::int32_t blocks = 0;
    // Byte offset in the source row of target x's first tap.
    std::vector<std::int64_t> start;
    // Target pixels before this one take the vector path, from a row of
    // bytes and from a row of 16-bit values.
    std::int32_t vectorEnd = 0;
    std::int32_t valueVectorEnd = 0;
    // Per target x and group g, eight 16-bit lanes (wa, wb, wa, wb, wa, wb, 0, 0)
    // with wa, wb the weights of taps 2g and 2g + 1 (0 past the last tap).
    // With 1, 2 or 4 channels, per target x and block b, eight lanes in four
    // pairs: pair p holds the weights of taps b x 8 / channels + 2q and the
    // one after it (0 past the last tap), q = p / channels, for channel
    // p mod channels (SmoothBlockPicks: which samples they multiply).
    std::vector<std::int16_t> groupWeights;
    // Weights as in the axis table, for the plain loops.
    std::vector<std::int16_t> weights;
};
SmoothRowPlan MakeSmoothRowPlan(const SmoothAxis& columns, int channels = 3);

// Room for one row of channels x width values or bytes and the spare lanes
// the kernels store past them.
std::size_t SmoothRowCapacity(std::int32_t width, int channels = 3);

// With 1, 2 or 4 channels: the samples (0 .. 7 of a block's eight) that
// 16-bit lane l of a block multiplies, so that each pair of lanes holds two
// taps of one channel.
constexpr int SmoothBlockPick(int channels, int lane) {
    const int pair = lane / 2;
    return channels * (2 * (pair / channels) + lane % 2) + pair % channels;
}

// The same formulas as plain loops: the horizontal one from target pixel
// firstPixel on, the vertical one for values first .. count - 1. The vector
// kernels finish their rows with them; the scalar target uses nothing else.
void SmoothHorizontalPlain(const SmoothRowPlan& plan, const std::uint8_t* sourceRow, std::int16_t* out,
                           std::int32_t firstPixel);
void SmoothVerticalPlain(const std::int16_t* const* rows, const std::int16_t* weights, std::int32_t taps,
                         std::int64_t first, std::int64_t count, std::uint8_t* target);
void SmoothVerticalBytesPlain(const std::uint8_t* const* rows, const std::int16_t* weights, std::int32_t taps,
                              std::int64_t first, std::int64_t count, std::int16_t* out);
void SmoothHorizontalValuesPlain(const SmoothRowPlan& plan, const std::int16_t* values, std::uint8_t* out,
                                 std::int32_t firstPixel);

struct SmoothKernels {
    // For channel c of target x, with t = sourceRow + start[x] + c and
    // C = plan.channels:
    //   out[Cx + c] = sat16((sum_k t[Ck] * w[k] + 2^(W - I - 1)) >> (W - I)),
    // W = kSmoothWeightBits, I = kSmoothIntermediateBits.
    void (*horizontalRow)(const SmoothRowPlan& plan, const std::uint8_t* sourceRow, std::int16_t* out);
    // For each of targetRows (1 or 2) target rows r, over the same source rows:
    //   targets[r][i] = clamp((sum_k rows[k][i] * weights[r][k] + 2^(W + I - 1)) >> (W + I), 0, 255)
    // for i < count.
    void (*verticalRows)(const std::int16_t* const* rows, const std::int16_t* const* weights, std::int32_t taps,
                         int targetRows, std::int64_t count, std::uint8_t* const* targets);
    // out[i] = sat16((sum_k rows[k][i] * weights[k] + 2^(W - I - 1)) >> (W - I)) for i < count,
    // rows[k] rows of source bytes.
    void (*verticalBytes)(const std::uint8_t* const* rows, const std::int16_t* weights, std::int32_t taps,
                          std::int64_t count, std::int16_t* out);
    // For channel c of target x, with t = values + start[x] + c:
    //   out[Cx + c] = clamp((sum_k t[Ck] * w[k] + 2^(W + I - 1)) >> (W + I), 0, 255);
    // out needs SmoothRowCapacity(targetWidth, C) bytes.
    void (*horizontalValues)(const SmoothRowPlan& plan, const std::int16_t* values, std::uint8_t* out);
    // horizontalRow and horizontalValues for plans of 1, 2 or 4 channels
    // (ChosenSmoothKernels puts them in their place for those).
    void (*horizontalRowChannels)(const SmoothRowPlan& plan, const std::uint8_t* sourceRow, std::int16_t* out);
    void (*horizontalValuesChannels)(const SmoothRowPlan& plan, const std::int16_t* values, std::uint8_t* out);
};

// The kernels for the best instruction set available now (tests may restrict
// the choice with hwy::SetSupportedTargetsForTest), for pixels of `channels`
// bytes.
SmoothKernels ChosenSmoothKernels(int channels = 3);
