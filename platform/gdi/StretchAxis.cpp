#include "platform/gdi/StretchAxis.h"

#include <algorithm>
#include <numeric>

namespace platform {
namespace {

using Wide = __int128;

// Footprint edges can exceed 64 bits (S0 * D and j * S are each up to 2^62);
// the common case fits 64 bits, where division is much cheaper.
Wide FloorDiv(Wide a, Wide b) {
    constexpr Wide kLimit = Wide(1) << 62;
    if (a > -kLimit && a < kLimit && b > -kLimit && b < kLimit) {
        const std::int64_t a64 = std::int64_t(a), b64 = std::int64_t(b);
        std::int64_t q = a64 / b64;
        if ((a64 % b64 != 0) && ((a64 < 0) != (b64 < 0))) --q;
        return q;
    }
    Wide q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

Wide CeilDiv(Wide a, Wide b) { return -FloorDiv(-a, b); }

struct Footprint {
    Wide lo, hi;  // in units of 1/D source pixel
};

Footprint FootprintOf(const AxisGeometry& g, int t) {
    const std::int64_t j = t - g.destStart;
    const std::int64_t fromLeadingEdge = g.mirrored ? g.destSize - 1 - j : j;
    const Wide lo = Wide(g.srcStart) * g.destSize + Wide(fromLeadingEdge) * g.srcSize;
    return {lo, lo + g.srcSize};
}

}  // namespace

AxisGeometry MakeAxisGeometry(int destPos, int destExtent, int srcPos, int srcExtent, int targetSize, int sourceSize) {
    AxisGeometry g;
    g.destStart = destPos;
    g.destSize = destExtent;
    g.srcStart = srcPos;
    g.srcSize = srcExtent;
    if (g.destSize < 0) {
        g.destStart += g.destSize;
        g.destSize = -g.destSize;
        g.mirrored = !g.mirrored;
    }
    if (g.srcSize < 0) {
        g.srcStart += g.srcSize;
        g.srcSize = -g.srcSize;
        g.mirrored = !g.mirrored;
    }
    g.targetSize = targetSize;
    g.sourceSize = sourceSize;
    return g;
}

std::int64_t FootprintOverlap(const AxisGeometry& g, int t, std::int64_t k) {
    const Footprint f = FootprintOf(g, t);
    const Wide lo = std::max(Wide(k) * g.destSize, f.lo);
    const Wide hi = std::min(Wide(k + 1) * g.destSize, f.hi);
    return hi > lo ? std::int64_t(hi - lo) : 0;
}

SourceRun CoveredSource(const AxisGeometry& g, int t) {
    const Footprint f = FootprintOf(g, t);
    const Wide first = std::max<Wide>(0, FloorDiv(f.lo, g.destSize));
    const Wide last = std::min<Wide>(g.sourceSize - 1, CeilDiv(f.hi, g.destSize) - 1);
    if (first > last) return {};
    return {std::int64_t(first), std::int64_t(last)};
}

std::int64_t CentreSource(const AxisGeometry& g, int t) {
    const Footprint f = FootprintOf(g, t);
    return std::int64_t(FloorDiv(2 * f.lo + g.srcSize, 2 * Wide(g.destSize)));
}

void NormaliseWeights(const std::vector<std::int64_t>& overlaps, std::int32_t* weights) {
    const std::int64_t total = std::accumulate(overlaps.begin(), overlaps.end(), std::int64_t(0));
    // Rounding the running total rather than each share keeps every partial
    // sum within half a unit of exact, so rounding errors cannot pile up on
    // one side of a wide footprint (a long run of equal shares would
    // otherwise all round the same way).
    std::int64_t covered = 0, given = 0;
    for (std::size_t i = 0; i < overlaps.size(); ++i) {
        covered += overlaps[i];
        // covered <= total < 2^33 and kWeightOne = 2^14: no overflow.
        const std::int64_t upTo = (covered * kWeightOne + total / 2) / total;
        weights[i] = std::int32_t(upTo - given);
        given = upTo;
    }
}

AxisWeights MakeAxisWeights(const AxisGeometry& g) {
    AxisWeights w;
    w.mirrored = g.mirrored;
    const std::int64_t lo = std::max<std::int64_t>(0, g.destStart);
    const std::int64_t hi = std::min<std::int64_t>(g.targetSize, g.destStart + g.destSize);
    if (lo >= hi || g.sourceSize <= 0) return w;

    // Trim the target pixels whose footprint misses the source bitmap; the
    // covered ones are contiguous because the footprints tile the source.
    int begin = int(lo), end = int(hi);
    auto covered = [&](int t) {
        const SourceRun r = CoveredSource(g, t);
        return r.first <= r.last;
    };
    while (begin < end && !covered(begin)) ++begin;
    while (end > begin && !covered(end - 1)) --end;
    if (begin >= end) return w;

    std::vector<SourceRun> runs(std::size_t(end - begin));
    std::int64_t taps = 1;
    std::int64_t sourceBegin = g.sourceSize, sourceEnd = 0;
    for (int t = begin; t < end; ++t) {
        const SourceRun r = CoveredSource(g, t);
        runs[std::size_t(t - begin)] = r;
        taps = std::max(taps, r.last - r.first + 1);
        sourceBegin = std::min(sourceBegin, r.first);
        sourceEnd = std::max(sourceEnd, r.last + 1);
    }
    w.begin = begin;
    w.end = end;
    w.taps = int(taps);
    w.first.resize(runs.size());
    w.weights.assign(runs.size() * std::size_t(taps), 0);

    std::vector<std::int64_t> overlaps;
    for (int t = begin; t < end; ++t) {
        const SourceRun r = runs[std::size_t(t - begin)];
        overlaps.clear();
        for (std::int64_t k = r.first; k <= r.last; ++k) overlaps.push_back(FootprintOverlap(g, t, k));
        // Pixels with fewer taps start earlier so that every tap stays inside
        // the source pixels read; the extra leading taps get weight 0.
        const std::int64_t first = std::max<std::int64_t>(sourceBegin, std::min(r.first, sourceEnd - taps));
        w.first[std::size_t(t - begin)] = std::int32_t(first);
        NormaliseWeights(overlaps, w.weights.data() + std::size_t(t - begin) * taps + (r.first - first));
    }
    w.sourceBegin = int(sourceBegin);
    w.sourceEnd = int(sourceEnd);
    return w;
}

}  // namespace platform
