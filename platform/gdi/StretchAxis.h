// One axis of a stretch: which target pixels a stretch writes and which
// source pixels each of them takes, as exact integer geometry and as
// fixed-point area weights.
//
// A destination rectangle of D pixels covers a source interval of S pixels.
// Measured in units of 1/D source pixel, target pixel j (counted from the
// rectangle's leading edge, after mirroring) covers [S0*D + j*S, S0*D + (j+1)*S)
// and source pixel k covers [k*D, (k+1)*D), so every overlap is an exact
// integer. Only the part of a footprint inside the source bitmap counts; a
// target pixel whose footprint lies wholly outside it is not drawn. The
// pixels that are drawn always form one contiguous run of target indices.
#pragma once

#include <cstdint>
#include <vector>

namespace platform {

// Fixed-point one for area weights. The weights of every drawn pixel sum to
// exactly this, so a uniform source stays exactly uniform.
constexpr std::int32_t kWeightOne = 1 << 14;

struct AxisGeometry {
    std::int64_t destStart = 0;  // leading edge of the destination rectangle (after normalising)
    std::int64_t destSize = 0;   // D > 0
    std::int64_t srcStart = 0;   // S0: leading edge of the source interval
    std::int64_t srcSize = 0;    // S > 0
    bool mirrored = false;       // the extents had opposite signs
    int targetSize = 0;          // pixels of the target bitmap along this axis
    int sourceSize = 0;          // pixels of the source bitmap along this axis
};

// Normalises a signed destination and source extent (nonzero) into the
// geometry above: a negative extent runs left (or up) from its position.
AxisGeometry MakeAxisGeometry(int destPos, int destExtent, int srcPos, int srcExtent, int targetSize, int sourceSize);

// Overlap, in units of 1/D source pixel, of target pixel `t`'s footprint
// with source pixel `k`, ignoring the source bitmap's bounds.
std::int64_t FootprintOverlap(const AxisGeometry& g, int t, std::int64_t k);

// The source pixels target pixel `t` covers inside the source bitmap:
// [first, last], empty (first > last) when none.
struct SourceRun {
    std::int64_t first = 0;
    std::int64_t last = -1;
};
SourceRun CoveredSource(const AxisGeometry& g, int t);

// The source pixel under the centre of target pixel `t`'s footprint,
// possibly outside the source bitmap.
std::int64_t CentreSource(const AxisGeometry& g, int t);

// Fixed-point weights of the drawn target pixels [begin, end). Every pixel has
// `taps` weights for source pixels first[i] .. first[i] + taps - 1 (zeros pad
// pixels with fewer), all inside the source bitmap and summing to kWeightOne.
struct AxisWeights {
    int begin = 0;
    int end = 0;
    int taps = 0;
    bool mirrored = false;
    std::vector<std::int32_t> first;    // per drawn pixel
    std::vector<std::int32_t> weights;  // (end - begin) x taps, pixel-major
    int sourceBegin = 0;                // source pixels read: [sourceBegin, sourceEnd)
    int sourceEnd = 0;

    bool empty() const { return begin >= end; }
    const std::int32_t* WeightsOf(int t) const { return weights.data() + std::size_t(t - begin) * taps; }
    std::int32_t FirstOf(int t) const { return first[std::size_t(t - begin)]; }
};
AxisWeights MakeAxisWeights(const AxisGeometry& g);

// Turns exact overlaps into integers summing to kWeightOne: weight i is the
// rounded running share up to pixel i minus the rounded running share before
// it (halves round up), so each weight is within one unit of its exact share
// and every partial sum within half a unit. Writes overlaps.size() weights.
void NormaliseWeights(const std::vector<std::int64_t>& overlaps, std::int32_t* weights);

}  // namespace platform
