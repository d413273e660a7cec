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

constexpr int kIntermediateShift = 7;   // first pass: 14 weight bits in, 7 fractional bits kept
constexpr int kFinalShift = 14 + 7;     // second pass: back to whole colour levels

struct StretchKernels {
    // out[i] = (sum over k of weights[k] * rows[k][i] + 2^6) >> 7, i < count.
    void (*verticalFromBytes)(const std::uint8_t* const* rows, const std::int32_t* weights, int taps,
                              std::size_t count, std::int32_t* out);
    // out[i] = (sum over k of weights[k] * rows[k][i] + 2^20) >> 21, i < count.
    void (*verticalToBytes)(const std::int32_t* const* rows, const std::int32_t* weights, int taps,
                            std::size_t count, std::uint8_t* out);
    // out[i] = (sum over t of weights[t * count + i] * src[offsets[i] + 3t] + 2^6) >> 7.
    // `src` must stay readable for 3 bytes past the last byte read.
    void (*horizontalFromBytes)(const std::uint8_t* src, const std::int32_t* offsets, const std::int32_t* weights,
                                int taps, std::size_t count, std::int32_t* out);
    // out[i] = (sum over t of weights[t * count + i] * src[offsets[i] + 3t] + 2^20) >> 21.
    void (*horizontalToBytes)(const std::int32_t* src, const std::int32_t* offsets, const std::int32_t* weights,
                              int taps, std::size_t count, std::uint8_t* out);
};

// The kernels of the best instruction set this processor supports (chosen
// once per call, so tests can switch targets between calls).
StretchKernels ChosenStretchKernels();
// The Highway target those kernels were compiled for (for tests and benchmarks).
std::int64_t ChosenStretchTarget();

}  // namespace platform
