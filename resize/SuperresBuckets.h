// The bucket of a base pixel for the superres filters, in integers only.
//
// Gradients of the base's luma L: gx = L(x + 1, y) - L(x - 1, y), gy =
// L(x, y + 1) - L(x, y - 1), with coordinates outside the picture moved to
// the nearest edge pixel. Their structure tensor over the (2r + 1)^2 window
// around the pixel: a = sum gx^2, b = sum gx gy, c = sum gy^2 (at most
// 81 x 255^2 each). From it, with u = a - c and v = 2b (the doubled angle of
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
    const int hp = py < 0 || (py == 0 && px < 0) ? 1 : 0;
    const int hq = qy < 0 || (qy == 0 && qx < 0) ? 1 : 0;
    if (hp != hq) return hp < hq;
    return px * qy - py * qx > 0;
}

// buckets are numbered ((angle x strengths + strength) x coherences + coherence) x 4 + phase.
inline int SuperresBucketIndex(const SuperresWeights& w, int angle, int strength, int coherence, int phase) {
    return ((angle * w.strengths + strength) * w.coherences + coherence) * kSuperresPhases + phase;
}

// The bucket by a binary search over the boundaries (which are in order).
inline int SuperresBucket(const SuperresWeights& w, const SuperresTensor& t, int phase) {
    const std::int64_t u = t.a - t.c, v = 2 * t.b, trace = t.a + t.c;
    int angle = 0;
    if (u != 0 || v != 0) {
        int low = 0, high = w.angles;  // boundaries before `low` are at or before (u, v), from `high` on after it
        while (low < high) {
            const int mid = (low + high) / 2;
            const auto& b = w.angleBoundaries[std::size_t(mid)];
            if (SuperresAngleBefore(u, v, b[0], b[1])) {
                high = mid;
            } else {
                low = mid + 1;
            }
        }
        angle = low % w.angles;
    }
    int strength = 0;
    while (strength + 1 < w.strengths && trace >= w.strengthThresholds[std::size_t(strength)]) ++strength;
    const std::int64_t spread = kSuperresCoherenceScale * (u * u + v * v), square = trace * trace;
    int coherence = 0;
    while (coherence + 1 < w.coherences && spread >= w.coherenceThresholds[std::size_t(coherence)] * square) {
        ++coherence;
    }
    return SuperresBucketIndex(w, angle, strength, coherence, phase);
}
