// The bucket of a base pixel for the superres filters, in integers only.
//
// Gradients of the base's luma L: gx = L(x + 1, y) - L(x - 1, y), gy =
// L(x, y + 1) - L(x, y - 1), with coordinates outside the picture moved to
// the nearest edge pixel. Each 2 x 2 block of pixels (even x and y at its
// top left) shares one structure tensor, over the (2r + 2)^2 window centred
// on the block (from its top-left pixel, r before to r + 1 after, on both
// axes): a = sum gx^2, b = sum gx gy, c = sum gy^2 (at most 100 x 255^2
// each). From it, with u = a - c and v = 2b (the doubled angle of
// the dominant gradient direction) and T = a + c:
//   angle      the number of angle boundaries at or before the direction
//              (u, v) in [0, 2 pi), modulo the number of angles; 0 when
//              u = v = 0;
//   strength   the number of trace thresholds t with T >= t;
//   coherence  the number of thresholds q with 1024 (u^2 + v^2) >= q T^2
//              (u^2 + v^2 = (l1 - l2)^2 for the eigenvalues l1, l2);
//   phase      (x mod 2) + 2 (y mod 2) in the doubled grid.
// Every product fits a signed 64-bit integer (|u|, |v|, T < 2^24; the
// boundary vectors within 2^20), so the choice is exact everywhere.
#pragma once

#include <cstdint>

#include "resize/SuperresWeights.h"

struct SuperresTensor {
    std::int64_t a = 0, b = 0, c = 0;
};

// Whether direction p comes strictly before direction q in [0, 2 pi).
inline bool SuperresAngleBefore(std::int64_t px, std::int64_t py, std::int64_t qx, std::int64_t qy) {
    const bool hp = (py < 0) | ((py == 0) & (px < 0));
    const bool hq = (qy < 0) | ((qy == 0) & (qx < 0));
    return (hp < hq) | ((hp == hq) & (px * qy - py * qx > 0));
}

// buckets are numbered ((angle x strengths + strength) x coherences + coherence) x 4 + phase.
inline int SuperresBucketIndex(const SuperresWeights& w, int angle, int strength, int coherence, int phase) {
    return ((angle * w.strengths + strength) * w.coherences + coherence) * kSuperresPhases + phase;
}

// The bucket by a binary search over the boundaries (which are in order),
// without branches on the data: each step keeps or moves its position by a
// conditional select, and the thresholds are counted, not searched.
inline int SuperresBucket(const SuperresWeights& w, const SuperresTensor& t, int phase) {
    const std::int64_t u = t.a - t.c, v = 2 * t.b, trace = t.a + t.c;
    // Boundaries [0, count) are at or before (u, v).
    int count = 0;
    for (int step = 64; step > 0; step /= 2) {
        const int next = count + step;
        if (next <= w.angles) {
            const auto& b = w.angleBoundaries[std::size_t(next - 1)];
            count = SuperresAngleBefore(u, v, b[0], b[1]) ? count : next;
        }
    }
    const int angle = (u != 0 || v != 0) && count < w.angles ? count : 0;
    int strength = 0;
    for (const std::int64_t threshold : w.strengthThresholds) strength += trace >= threshold;
    const std::int64_t spread = kSuperresCoherenceScale * (u * u + v * v), square = trace * trace;
    int coherence = 0;
    for (const std::int64_t q : w.coherenceThresholds) coherence += spread >= q * square;
    return SuperresBucketIndex(w, angle, strength, coherence, phase);
}
