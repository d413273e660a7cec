/*
 * Computes halftone stretches slowly, one target pixel at a time, in two ways. The floating-point
 * path turns each axis round with Unmirrored, lists the covered source pixels with FloatAxis and
 * averages them by area. The fixed-point path takes its weights and pass order from the platform
 * code and repeats the integer sums. In both, a zero extent leaves the target untouched.
 */
#include "support/StretchReference.h"

#include <algorithm>
#include <cmath>

#include "platform/gdi/BitmapSize.h"
#include "platform/gdi/StretchAxis.h"
#include "platform/gdi/StretchKernels.h"
#include "platform/gdi/StretchSchedule.h"

namespace stretch_test {

// The members are initialised in the order they are declared, so stride has to stay before bytes,
// whose size depends on it.
Picture::Picture(int w, int h, std::uint8_t fill)
    : width(w), height(h), stride(int(platform::BitmapStride(w))), bytes(std::size_t(stride) * h, fill) {}

// The surface points into `bytes` without owning it, so the Picture must outlive it and `bytes`
// must not be reallocated meanwhile.
platform::Surface Picture::surface() { return platform::Surface{bytes.data(), width, height, stride}; }

// The row padding is filled with random bytes too, and the generator advances by the whole buffer.
Picture RandomPicture(int w, int h, std::mt19937& random) {
    Picture p(w, h);
    std::uniform_int_distribution<int> byte(0, 255);
    for (auto& b : p.bytes) b = std::uint8_t(byte(random));
    return p;
}

namespace {

// Per target index along one axis: the source pixels covered and their
// overlaps (in source pixels), inside the source bitmap only.
struct FloatTaps {
    // Parallel lists: weight[n] belongs to source[n]. The weights are not normalised, and both
    // lists are empty when the footprint misses the source.
    std::vector<int> source;
    std::vector<double> weight;
};

std::vector<FloatTaps> FloatAxis(int pos, int extent, int srcPos, int srcExtent, int targetSize, int sourceSize,
                                 int& begin) {
    const FloatSpan span = Unmirrored(pos, extent, srcPos, srcExtent);
    const double s0 = span.sourceStart, s = span.sourceSize, d = span.destSize;
    // The target range is clipped to the bitmap. Entry 0 of the result belongs to target index
    // `begin`, and a span wholly outside gives an empty result.
    begin = int(std::max(0.0, span.destStart));
    const int end = int(std::min<double>(targetSize, span.destStart + d));
    std::vector<FloatTaps> axis;
    for (int t = begin; t < end; ++t) {
        const double fromEdge = span.FromEdge(t);
        // The footprint of target pixel t is [a, b) in source pixels. Shrinking 4 pixels to 3, t =
        // 0 covers [0, 1.333): pixel 0 with weight 1 and pixel 1 with weight 0.333.
        const double a = s0 + fromEdge * s / d, b = s0 + (fromEdge + 1) * s / d;
        FloatTaps taps;
        for (int k = std::max(0, int(std::floor(a))); k < std::min<double>(sourceSize, std::ceil(b)); ++k) {
            const double overlap = std::min<double>(b, k + 1) - std::max<double>(a, k);
            // Drops slivers left by floating-point error, such as when b lands just above a whole
            // number and ceil takes in one pixel more.
            if (overlap > 1e-9) {
                taps.source.push_back(k);
                taps.weight.push_back(overlap);
            }
        }
        // Added even when it has no taps, so that index t - begin keeps matching its target pixel.
        axis.push_back(taps);
    }
    return axis;
}

}  // namespace

FloatSpan Unmirrored(int pos, int extent, int srcPos, int srcExtent) {
    // A negative extent covers [pos + extent, pos), running the other way.
    auto turn = [](double& start, double& size) {
        if (size >= 0) return false;
        start += size;
        size = -size;
        return true;
    };
    FloatSpan span{double(pos), double(extent), double(srcPos), double(srcExtent), false};
    const bool targetTurned = turn(span.destStart, span.destSize);
    const bool sourceTurned = turn(span.sourceStart, span.sourceSize);
    // Two turned spans cancel out. With target 10, extent -4, and source 0, extent 4, the target
    // becomes [6, 10) mirrored, so target pixel 6 lies 3 from the source start and reads source
    // pixel 3.
    span.mirrored = targetTurned != sourceTurned;
    return span;
}

void FloatHalftone(Picture& target, platform::StretchRect dest, const Picture& source, platform::StretchRect src) {
    if (dest.width == 0 || dest.height == 0 || src.width == 0 || src.height == 0) return;
    int bx = 0, by = 0;
    const auto xs = FloatAxis(dest.x, dest.width, src.x, src.width, target.width, source.width, bx);
    const auto ys = FloatAxis(dest.y, dest.height, src.y, src.height, target.height, source.height, by);
    for (std::size_t v = 0; v < ys.size(); ++v) {
        for (std::size_t u = 0; u < xs.size(); ++u) {
            double sum[3] = {0, 0, 0}, area = 0;
            for (std::size_t i = 0; i < ys[v].source.size(); ++i) {
                for (std::size_t k = 0; k < xs[u].source.size(); ++k) {
                    const double w = ys[v].weight[i] * xs[u].weight[k];
                    const std::uint8_t* p = source.at(xs[u].source[k], ys[v].source[i]);
                    for (int c = 0; c < 3; ++c) sum[c] += w * p[c];
                    area += w;
                }
            }
            // No source pixel lies under this target pixel, so it keeps its old value, and the
            // division below is avoided.
            if (area == 0) continue;
            std::uint8_t* out = target.at(bx + int(u), by + int(v));
            // Dividing by the area actually covered keeps the brightness right where the source
            // edge cuts the footprint. Halves round up.
            for (int c = 0; c < 3; ++c) out[c] = std::uint8_t(std::floor(sum[c] / area + 0.5));
        }
    }
}

void FixedPointHalftone(Picture& target, platform::StretchRect dest, const Picture& source, platform::StretchRect src) {
    using namespace platform;
    if (dest.width == 0 || dest.height == 0 || src.width == 0 || src.height == 0) return;
    const AxisWeights x =
        MakeAxisWeights(MakeAxisGeometry(dest.x, dest.width, src.x, src.width, target.width, source.width));
    const AxisWeights y =
        MakeAxisWeights(MakeAxisGeometry(dest.y, dest.height, src.y, src.height, target.height, source.height));
    if (x.empty() || y.empty()) return;
    // The order changes the result, because each inner sum is rounded to the intermediate
    // precision before the outer weights are applied.
    const bool rowsFirst = ChoosePassOrder(x, y) == PassOrder::RowsFirst;
    // Half a unit of each shift, used as the starting value of the sums so that both shifts round
    // to nearest.
    const std::int64_t half1 = 1 << (kIntermediateShift - 1), half2 = std::int64_t(1) << (kFinalShift - 1);
    for (int ty = y.begin; ty < y.end; ++ty) {
        for (int tx = x.begin; tx < x.end; ++tx) {
            for (int c = 0; c < 3; ++c) {
                // Tap i across and tap k down, each with its weight.
                auto sample = [&](int i, int k) { return source.at(x.FirstOf(tx) + i, y.FirstOf(ty) + k)[c]; };
                const std::int32_t* wx = x.WeightsOf(tx);
                const std::int32_t* wy = y.WeightsOf(ty);
                std::int64_t outer = half2;
                if (rowsFirst) {
                    for (int i = 0; i < x.taps; ++i) {
                        std::int64_t inner = half1;
                        for (int k = 0; k < y.taps; ++k) inner += std::int64_t(wy[k]) * sample(i, k);
                        outer += wx[i] * (inner >> kIntermediateShift);
                    }
                } else {
                    for (int k = 0; k < y.taps; ++k) {
                        std::int64_t inner = half1;
                        for (int i = 0; i < x.taps; ++i) inner += std::int64_t(wx[i]) * sample(i, k);
                        outer += wy[k] * (inner >> kIntermediateShift);
                    }
                }
                // Narrowed without a clamp, so the weights have to keep the shifted sum within 0
                // to 255.
                target.at(tx, ty)[c] = std::uint8_t(outer >> kFinalShift);
            }
        }
    }
}

}  // namespace stretch_test
