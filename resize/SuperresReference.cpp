/*
 * Refines luma one pixel at a time. SuperresRefinePlaneReference takes each pixel's bucket from
 * SuperresBucketReference, weighs the base patch with that bucket's filter, and clamps the result
 * to the limits from SuperresSourceRange. Pixel reads go through Plane::At, which repeats the edge
 * pixels outside the plane. Nothing is carried from one pixel to the next.
 */
#include "resize/SuperresReference.h"

#include <algorithm>

#include "resize/SuperresBuckets.h"

namespace {

struct Plane {
    const std::uint8_t* data;
    std::int32_t stride, width, height;
    // The plane needs at least one pixel: a width of 0 would give std::clamp the bounds 0 and -1,
    // which it does not allow.
    int At(std::int64_t x, std::int64_t y) const {
        x = std::clamp<std::int64_t>(x, 0, width - 1);
        y = std::clamp<std::int64_t>(y, 0, height - 1);
        return data[std::size_t(y) * std::size_t(stride) + std::size_t(x)];
    }
};

}  // namespace

int SuperresBucketReference(const SuperresWeights& w, const std::uint8_t* luma, std::int32_t stride, std::int32_t width,
                            std::int32_t height, std::int32_t x, std::int32_t y) {
    const Plane p{luma, stride, width, height};
    SuperresTensor t;
    // The four pixels of a 2 x 2 block share one window, centred on the block. With radius 1 and x
    // = 5, blockX is 4 and the columns are 3 to 6.
    const std::int64_t blockX = x & ~1, blockY = y & ~1;
    for (int dy = -w.windowRadius; dy <= w.windowRadius + 1; ++dy) {
        for (int dx = -w.windowRadius; dx <= w.windowRadius + 1; ++dx) {
            const std::int64_t px = blockX + dx, py = blockY + dy;
            const std::int64_t gx = p.At(px + 1, py) - p.At(px - 1, py);
            const std::int64_t gy = p.At(px, py + 1) - p.At(px, py - 1);
            t.a += gx * gx;
            t.b += gx * gy;
            t.c += gy * gy;
        }
    }
    // (u, v) points along twice the gradient's angle, so opposite gradients agree. Gradient (3, 3)
    // gives a = b = c = 9, hence u = 0 and v = 18, a quarter turn.
    const std::int64_t u = t.a - t.c, v = 2 * t.b, trace = t.a + t.c;
    int angle = 0;
    if (u != 0 || v != 0) {
        for (const auto& b : w.angleBoundaries) angle += !SuperresAngleBefore(u, v, b[0], b[1]);
        // A direction past the last boundary counts all of them and wraps to 0, the sector that
        // also holds directions before the first boundary.
        angle %= w.angles;
    }
    int strength = 0;
    for (const std::int64_t threshold : w.strengthThresholds) strength += trace >= threshold;
    int coherence = 0;
    for (const std::int64_t q : w.coherenceThresholds) {
        // Compares (u^2 + v^2) / trace^2 with q / 1024 without dividing. In a flat window both
        // sides are 0, so every threshold counts and the coherence is the highest.
        coherence += kSuperresCoherenceScale * (u * u + v * v) >= q * trace * trace;
    }
    return SuperresBucketIndex(w, angle, strength, coherence, (x & 1) + 2 * (y & 1));
}

void SuperresSourceRange(const SuperresPlane& source, int shift, std::int32_t x, std::int32_t y, int& low, int& high) {
    const Plane p{source.data, source.stride, source.width, source.height};
    // floor((2x + 1 - 2^shift) / 2^(shift + 1)), the shift rounding towards minus infinity.
    const std::int64_t sx = (2 * std::int64_t(x) + 1 - (1 << shift)) >> (shift + 1);
    // With shift 1, rows 0 to 3 give -1, 0, 0, 1; for row 0, At turns source rows -1 and 0 both
    // into row 0.
    const std::int64_t sy = (2 * std::int64_t(y) + 1 - (1 << shift)) >> (shift + 1);
    low = 255, high = 0;
    for (int dy = 0; dy < 2; ++dy) {
        for (int dx = 0; dx < 2; ++dx) {
            const int v = p.At(sx + dx, sy + dy);
            low = std::min(low, v), high = std::max(high, v);
        }
    }
}

// out must not overlap base, because later pixels still read the unrefined neighbours.
void SuperresRefinePlaneReference(const SuperresWeights& w, int set, const SuperresPlane& source, int shift,
                                  const SuperresPlane& base, std::uint8_t* out, std::int32_t outStride) {
    const Plane p{base.data, base.stride, base.width, base.height};
    const int radius = w.patch / 2;
    for (std::int32_t y = 0; y < base.height; ++y) {
        for (std::int32_t x = 0; x < base.width; ++x) {
            const std::int16_t* filter =
                w.Filter(set, SuperresBucketReference(w, base.data, base.stride, base.width, base.height, x, y));
            std::int64_t sum = 0;
            for (int dy = -radius; dy <= radius; ++dy) {
                for (int dx = -radius; dx <= radius; ++dx) {
                    sum += std::int64_t(*filter++) * p.At(x + dx, y + dy);
                }
            }
            // Rounded to nearest (halves up), then held to the source's range
            // around, in the first stage widened to the base value.
            int low = 0, high = 0;
            SuperresSourceRange(source, shift, x, y, low, high);
            if (shift == 1) low = std::min(low, p.At(x, y)), high = std::max(high, p.At(x, y));
            const std::int64_t value = (sum + (std::int64_t(1) << (w.weightBits - 1))) >> w.weightBits;
            out[std::size_t(y) * std::size_t(outStride) + std::size_t(x)] =
                std::uint8_t(std::clamp<std::int64_t>(value, low, high));
        }
    }
}
