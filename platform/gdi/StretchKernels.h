// Row kernels of the halftone stretch: the arithmetic of one pass over one
// row, with no knowledge of which rows are drawn or on which thread.
//
// Both passes multiply by weights that sum to kWeightOne (2^14) and keep
// every product exact in 32 bits. The first pass keeps 7 fractional bits
// (an intermediate value is a colour level times 128, rounded half up); the
// second pass rounds half up to a byte. Every instruction set computes the
// very same integers: the scalar tails use the same formula as the vectors.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

constexpr int kIntermediateShift = 7;  // first pass: 14 weight bits in, 7 fractional bits kept
constexpr int kFinalShift = 14 + 7;    // second pass: back to whole colour levels

struct StretchKernels {
    // out[i] = (sum over k of weights[k] * rows[k][i] + 2^6) >> 7, i < count.
    void (*verticalFromBytes)(const std::uint8_t* const* rows, const std::int32_t* weights, int taps, std::size_t count,
                              std::int32_t* out);
    // out[i] = (sum over k of weights[k] * rows[k][i] + 2^20) >> 21, i < count.
    void (*verticalToBytes)(const std::int32_t* const* rows, const std::int32_t* weights, int taps, std::size_t count,
                            std::uint8_t* out);
    // out[i] = (sum over t of weights[t * count + i] * src[offsets[i] + 3t] + 2^6) >> 7.
    // `src` must stay readable for 3 bytes past the last byte read.
    void (*horizontalFromBytes)(const std::uint8_t* src, const std::int32_t* offsets, const std::int32_t* weights,
                                int taps, std::size_t count, std::int32_t* out);
    // out[i] = (sum over t of weights[t * count + i] * src[offsets[i] + 3t] + 2^20) >> 21.
    void (*horizontalToBytes)(const std::int32_t* src, const std::int32_t* offsets, const std::int32_t* weights,
                              int taps, std::size_t count, std::uint8_t* out);

    // The first pass of horizontalFromBytes for at most two taps, without
    // gathers: output group g (outputs 4g .. 4g+3) reads the 16 bytes at
    // src + windowStart[g]; output 4g+m is
    //   (weights[8g+2m] * a + weights[8g+2m+1] * b + 2^6) >> 7
    // where a and b are the window bytes named by shuffle[16g+4m] and
    // shuffle[16g+4m+2] (an index with the top bit set reads 0). Writes 4 x groups values.
    void (*horizontalPairsFromBytes)(const std::uint8_t* src, const std::int32_t* windowStart,
                                     const std::uint8_t* shuffle, const std::int16_t* weights, std::size_t groups,
                                     std::int32_t* out);

    // Box reduction by powers of two, where every weight is equal and the
    // fixed-point formula is the block sum rounded half up:
    // out[i] = sum over k < count of rows[k][i] + rows[k][i + ahead] (the
    // second term only when ahead > 0), i < n.
    void (*sumRows)(const std::uint8_t* const* rows, int count, std::size_t n, std::size_t ahead, std::uint16_t* out);
    // sumRows and roundToBytes in one step: out[i] = (sum + 2^(shift-1)) >> shift.
    void (*sumRowsToBytes)(const std::uint8_t* const* rows, int count, std::size_t n, std::size_t ahead, int shift,
                           std::uint8_t* out);
    // The whole box reduction for pairs of pixels across (nx = 2):
    // out[3j + c] = (sum over k < count of rows[k][6j + c] + rows[k][6j + 3 + c]
    //               + 2^(shift-1)) >> shift, j < pixels. Writes exactly 3 x pixels bytes.
    void (*boxPairsToBytes)(const std::uint8_t* const* rows, int count, std::size_t pixels, int shift,
                            std::uint8_t* out);
    // values[i] += values[i + distance] for i < n (values holds n + distance entries).
    void (*addAhead)(std::uint16_t* values, std::size_t n, std::size_t distance);
    // out[i] = (values[i] + 2^(shift-1)) >> shift, shift >= 1, i < n.
    void (*roundToBytes)(const std::uint16_t* values, std::size_t n, int shift, std::uint8_t* out);
    // out[3j + c] = in[pixelStep * j + c]: keeps one pixel of every pixelStep bytes.
    // Writes exactly 3 x pixels bytes.
    void (*pickPixels)(const std::uint8_t* in, std::size_t pixels, std::size_t pixelStep, std::uint8_t* out);
};

// The kernels of the best instruction set this processor supports (chosen
// once per call, so tests can switch targets between calls).
StretchKernels ChosenStretchKernels();
// The Highway target those kernels were compiled for (for tests and benchmarks).
std::int64_t ChosenStretchTarget();

}  // namespace platform
