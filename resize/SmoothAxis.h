// The weights of one axis of a smooth (bicubic or Lanczos3) resize.
//
// Target position i samples the source at c = (i + 1/2) * S / D - 1/2 in
// pixel-index coordinates (S the source size, D the target's), so that the
// two pictures share their centre and their edges. Source index j gets the
// weight K((j - c) / f), with K the filter's kernel and f the reduction
// factor S / D when reducing (the kernel widened, so that it also removes
// what the smaller grid cannot hold) or 1 when enlarging. Indices outside
// 0 .. S - 1 stand for the nearest edge pixel.
//
// The weight of a tap beyond an edge is added to the edge pixel's, so every
// tap lies inside the picture. The weights of one position are normalised to
// sum to one, rounded to kSmoothWeightBits fractional bits and then made to
// sum to exactly 1 << kSmoothWeightBits: the rounding error goes to the
// largest weight. A constant picture therefore stays constant. Every position
// has the same number of taps (the widest support any position needs, at
// most the picture's size; taps beyond a position's support weigh 0), so the
// kernels run one loop shape for the whole axis.
//
// The table is plain arithmetic in double, computed once per resize and
// shared by every instruction set and thread: the bytes produced never depend
// on either.
#pragma once

#include <cstdint>
#include <vector>

enum class SmoothFilter {
    Bicubic,   // cubic convolution with a = -1/2 (Catmull-Rom), support 2
    Lanczos3,  // sin(pi t)/(pi t) * sin(pi t/3)/(pi t/3) on |t| < 3
};

// Weights sum to 1 << kSmoothWeightBits.
constexpr int kSmoothWeightBits = 14;
// The horizontal pass keeps this many fractional bits of each value for the
// vertical one (16-bit values: 255 * 1.3 * 64 stays well inside them).
constexpr int kSmoothIntermediateBits = 6;

// The kernel K(t) and its radius (K is 0 for |t| >= radius).
double SmoothKernel(SmoothFilter filter, double t);
double SmoothRadius(SmoothFilter filter);

struct SmoothAxis {
    std::int32_t sourceSize = 0;
    std::int32_t targetSize = 0;
    std::int32_t taps = 0;  // per target position, 1 to sourceSize
    // The source index of target i's first tap: first[i] + taps <= sourceSize.
    std::vector<std::int64_t> first;
    // taps weights per target position, in source order.
    std::vector<std::int16_t> weights;
};

// The table for resampling sourceSize positions to targetSize (both >= 1).
// Its size is taps x targetSize weights, about 2 x radius x sourceSize when
// reducing (at most sourceSize x targetSize): the caller may get
// std::bad_alloc for extreme reductions. Building it evaluates the kernel
// 2 x radius x sourceSize times when reducing.
SmoothAxis MakeSmoothAxis(SmoothFilter filter, std::int32_t sourceSize, std::int32_t targetSize);
