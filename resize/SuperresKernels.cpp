// Per-target kernels of superres. Filter: a bucket whose filter is the
// identity gives the centre pixel's value at once; otherwise each patch row
// is 8 (or 16) pixels in 16-bit lanes, multiplied-added in pairs with the
// filter row's taps into 32-bit sums, summed across at the end (with 256-bit
// vectors, eight pixels' sums together). Integer products and sums (at most
// 121 x 32767 x 255 in magnitude) are exact, so every target gives the plain
// loop's values. Buckets: the tensor's angle, strength and coherence in
// 64-bit lanes, as exact as SuperresBucket.
#include "resize/SuperresKernels.h"

#include <algorithm>
#include <vector>

#include "resize/SuperresBuckets.h"

// clang-format off
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "resize/SuperresKernels.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"
// clang-format on

HWY_BEFORE_NAMESPACE();
namespace imgscale_superres {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET == HWY_SCALAR

void FilterRowSimd(const SuperresFilterTable& table, const std::uint8_t* const* rows, const std::uint16_t* buckets,
                   std::int32_t count, std::int32_t* sums, std::vector<std::int16_t>& /*wide*/) {
    SuperresFilterRowPlain(table, rows, buckets, count, sums);
}
void TensorRowSimd(const std::uint8_t* row, const std::uint8_t* above, const std::uint8_t* below, std::int32_t count,
                   int sign, std::int32_t* a, std::int32_t* b, std::int32_t* c) {
    SuperresTensorRowPlain(row, above, below, 0, count, sign, a, b, c);
}
void RefineRowSimd(const std::int32_t* sums, int bits, const std::uint8_t* low, const std::uint8_t* high,
                   const std::uint8_t* luma, std::int32_t count, std::uint8_t* refined) {
    SuperresRefineRowPlain(sums, bits, low, high, luma, 0, count, refined);
}
void ApplyRowSimd(std::uint8_t* pixels, const std::uint8_t* refined, const std::uint8_t* luma, std::int32_t count) {
    SuperresApplyRowPlain(pixels, refined, luma, 0, count);
}
void BlockBucketsSimd(const SuperresWeights& w, const std::int32_t* a, const std::int32_t* b, const std::int32_t* c,
                      std::int32_t count, std::uint16_t* buckets) {
    SuperresBlockBucketsPlain(w, a, b, c, 0, count, buckets);
}

#else

// One 128-bit vector per patch row (and per 8 taps of it).
void FilterRowNarrow(const SuperresFilterTable& table, const std::uint8_t* const* rows, const std::uint16_t* buckets,
                     std::int32_t count, std::int32_t* sums) {
    const hn::FixedTag<std::int16_t, 8> d16;
    const hn::FixedTag<std::uint8_t, 8> d8;
    const hn::FixedTag<std::int32_t, 4> d32;
    const int patch = table.patch, lanes = table.rowLanes;
    const std::size_t filterSize = std::size_t(table.rows) * std::size_t(lanes);
    const std::uint8_t* centre = rows[patch / 2] + patch / 2;
    for (std::int32_t i = 0; i < count; ++i) {
        if (table.identity[buckets[i]]) {
            sums[i] = std::int32_t(centre[i]) << table.bits;
            continue;
        }
        const std::int16_t* filter = table.taps.data() + std::size_t(buckets[i]) * filterSize;
        auto sum0 = hn::Zero(d32);
        auto sum1 = hn::Zero(d32);
        for (int r = 0; r < patch; ++r) {
            const std::uint8_t* p = rows[r] + i;
            for (int part = 0; part < lanes; part += 8) {
                const auto pixels =
                    hn::BitCast(d16, hn::PromoteTo(hn::Rebind<std::uint16_t, decltype(d8)>(), hn::LoadU(d8, p + part)));
                const auto taps = hn::LoadU(d16, filter + std::size_t(r) * std::size_t(lanes) + std::size_t(part));
                sum0 = hn::ReorderWidenMulAccumulate(d32, pixels, taps, sum0, sum1);
            }
        }
        sums[i] = hn::GetLane(hn::SumOfLanes(d32, hn::Add(sum0, sum1)));
    }
}

#if HWY_TARGET == HWY_AVX2 || HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
// Two patch rows of 8 taps per 256-bit vector: the table's rows of one
// filter are consecutive, so the taps of rows r and r + 1 are one load. The
// patch rows are widened to 16 bits once per call, and eight pixels' sums
// are added across together; a run of eight identity pixels takes their
// centre pixels at once.
void FilterRowSimd(const SuperresFilterTable& table, const std::uint8_t* const* rows, const std::uint16_t* buckets,
                   std::int32_t count, std::int32_t* sums, std::vector<std::int16_t>& wide) {
    if (table.rowLanes != 8) {
        FilterRowNarrow(table, rows, buckets, count, sums);
        return;
    }
    const hn::FixedTag<std::int16_t, 16> d16;
    const hn::FixedTag<std::int16_t, 8> h16;
    const hn::FixedTag<std::uint8_t, 16> d8;
    const hn::FixedTag<std::int32_t, 8> d32;
    const hn::Rebind<std::uint8_t, decltype(d32)> q8;
    const hn::Rebind<std::uint16_t, decltype(d8)> u16;
    const std::size_t filterSize = std::size_t(table.rows) * 8;
    const std::int32_t half = table.patch / 2;
    const std::uint8_t* centre = rows[half] + half;

    // Each patch row's count + 8 bytes (the patches' and the last load's), in 16-bit lanes.
    const std::size_t needed = std::size_t(count) + 8, span = (needed + 15) / 16 * 16;
    wide.resize(span * std::size_t(table.rows));
    for (int r = 0; r < table.rows; ++r) {
        std::int16_t* out = wide.data() + std::size_t(r) * span;
        std::size_t k = 0;
        for (; k + 16 <= needed; k += 16) {
            hn::StoreU(hn::BitCast(d16, hn::PromoteTo(u16, hn::LoadU(d8, rows[r] + k))), d16, out + k);
        }
        for (; k < needed; ++k) out[k] = rows[r][k];
    }
    auto dot = [&](std::int32_t i) {
        const std::int16_t* filter = table.taps.data() + std::size_t(buckets[i]) * filterSize;
        auto sum0 = hn::Zero(d32), sum1 = hn::Zero(d32);
        for (int r = 0; r < table.rows; r += 2) {
            const std::int16_t* upper = wide.data() + std::size_t(r) * span + std::size_t(i);
            const auto pixels = hn::Combine(d16, hn::LoadU(h16, upper + span), hn::LoadU(h16, upper));
            sum0 = hn::ReorderWidenMulAccumulate(d32, pixels, hn::LoadU(d16, filter + 8 * std::size_t(r)), sum0, sum1);
        }
        return hn::Add(sum0, sum1);
    };
    // Lanes 2k and 2k + 1 of x and y added: x's pairs, then y's.
    auto pairs = [&](auto x, auto y) { return hn::Add(hn::ConcatEven(d32, y, x), hn::ConcatOdd(d32, y, x)); };
    std::int32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        bool allIdentity = true;
        for (int k = 0; k < 8; ++k) allIdentity &= table.identity[buckets[i + k]] != 0;
        if (allIdentity) {
            const auto centres = hn::PromoteTo(d32, hn::LoadU(q8, centre + i));
            hn::StoreU(hn::ShiftLeftSame(centres, table.bits), d32, sums + i);
            continue;
        }
        // An identity filter's dot product is its centre pixel times 2^bits too.
        const auto s01 = pairs(dot(i), dot(i + 1)), s23 = pairs(dot(i + 2), dot(i + 3));
        const auto s45 = pairs(dot(i + 4), dot(i + 5)), s67 = pairs(dot(i + 6), dot(i + 7));
        hn::StoreU(pairs(pairs(s01, s23), pairs(s45, s67)), d32, sums + i);
    }
    for (; i < count; ++i) {
        sums[i] = table.identity[buckets[i]] ? std::int32_t(centre[i]) << table.bits
                                             : hn::GetLane(hn::SumOfLanes(d32, dot(i)));
    }
}
#else
void FilterRowSimd(const SuperresFilterTable& table, const std::uint8_t* const* rows, const std::uint16_t* buckets,
                   std::int32_t count, std::int32_t* sums, std::vector<std::int16_t>& /*wide*/) {
    FilterRowNarrow(table, rows, buckets, count, sums);
}
#endif

void TensorRowSimd(const std::uint8_t* row, const std::uint8_t* above, const std::uint8_t* below, std::int32_t count,
                   int sign, std::int32_t* a, std::int32_t* b, std::int32_t* c) {
    const hn::ScalableTag<std::int32_t> d32;
    const hn::Rebind<std::uint8_t, decltype(d32)> d8;
    const std::int32_t lanes = std::int32_t(hn::Lanes(d32));
    const auto s = hn::Set(d32, sign);
    std::int32_t i = 0;
    for (; i + lanes <= count; i += lanes) {
        const auto gx =
            hn::Sub(hn::PromoteTo(d32, hn::LoadU(d8, row + i + 2)), hn::PromoteTo(d32, hn::LoadU(d8, row + i)));
        const auto gy =
            hn::Sub(hn::PromoteTo(d32, hn::LoadU(d8, below + i)), hn::PromoteTo(d32, hn::LoadU(d8, above + i)));
        const auto sgx = hn::Mul(s, gx);
        hn::StoreU(hn::Add(hn::LoadU(d32, a + i), hn::Mul(sgx, gx)), d32, a + i);
        hn::StoreU(hn::Add(hn::LoadU(d32, b + i), hn::Mul(sgx, gy)), d32, b + i);
        hn::StoreU(hn::Add(hn::LoadU(d32, c + i), hn::Mul(hn::Mul(s, gy), gy)), d32, c + i);
    }
    SuperresTensorRowPlain(row, above, below, i, count, sign, a, b, c);
}

void RefineRowSimd(const std::int32_t* sums, int bits, const std::uint8_t* low, const std::uint8_t* high,
                   const std::uint8_t* luma, std::int32_t count, std::uint8_t* refined) {
    const hn::ScalableTag<std::int32_t> d32;
    const hn::Rebind<std::uint8_t, decltype(d32)> d8;
    const std::int32_t lanes = std::int32_t(hn::Lanes(d32));
    const auto half = hn::Set(d32, 1 << (bits - 1));
    std::int32_t x = 0;
    for (; x + lanes <= count; x += lanes) {
        const auto l = hn::LoadU(d8, luma + x);
        const auto lo = hn::PromoteTo(d32, hn::Min(hn::LoadU(d8, low + x), l));
        const auto hi = hn::PromoteTo(d32, hn::Max(hn::LoadU(d8, high + x), l));
        const auto value = hn::ShiftRightSame(hn::Add(hn::LoadU(d32, sums + x), half), bits);
        hn::StoreU(hn::DemoteTo(d8, hn::Min(hn::Max(value, lo), hi)), d8, refined + x);
    }
    SuperresRefineRowPlain(sums, bits, low, high, luma, x, count, refined);
}

void ApplyRowSimd(std::uint8_t* pixels, const std::uint8_t* refined, const std::uint8_t* luma, std::int32_t count) {
    const hn::ScalableTag<std::uint8_t> d8;
    const std::int32_t lanes = std::int32_t(hn::Lanes(d8));
    std::int32_t x = 0;
    for (; x + lanes <= count; x += lanes) {
        const auto r = hn::LoadU(d8, refined + x), l = hn::LoadU(d8, luma + x);
        // One of the two is 0: adding one and taking the other away is the clamped sum.
        const auto up = hn::SaturatedSub(r, l), down = hn::SaturatedSub(l, r);
        hn::Vec<decltype(d8)> blue, green, red;
        hn::LoadInterleaved3(d8, pixels + 3 * std::size_t(x), blue, green, red);
        blue = hn::SaturatedSub(hn::SaturatedAdd(blue, up), down);
        green = hn::SaturatedSub(hn::SaturatedAdd(green, up), down);
        red = hn::SaturatedSub(hn::SaturatedAdd(red, up), down);
        hn::StoreInterleaved3(blue, green, red, d8, pixels + 3 * std::size_t(x));
    }
    SuperresApplyRowPlain(pixels, refined, luma, x, count);
}

// SuperresBucket for a vector of blocks in 64-bit lanes. The angle is the
// reference's count over every boundary rather than a search, so that each
// lane does the same work; products come from MulEven of 32-bit values
// (|u|, |v|, T < 2^24, boundaries within 2^20), so all of it is exact.
void BlockBucketsSimd(const SuperresWeights& w, const std::int32_t* a, const std::int32_t* b, const std::int32_t* c,
                      std::int32_t count, std::uint16_t* buckets) {
    const hn::ScalableTag<std::int64_t> d64;
    const hn::Repartition<std::int32_t, decltype(d64)> d32;
    const hn::Repartition<std::uint32_t, decltype(d64)> du32;
    const hn::Repartition<std::uint64_t, decltype(d64)> du64;
    const hn::Rebind<std::int32_t, decltype(d64)> load32;
    const std::int32_t lanes = std::int32_t(hn::Lanes(d64));
    const auto zero = hn::Zero(d64), one = hn::Set(d64, 1);
    HWY_ALIGN std::int64_t angles[hn::MaxLanes(d64)], strengths[hn::MaxLanes(d64)], coherences[hn::MaxLanes(d64)];
    std::int32_t i = 0;
    for (; i + lanes <= count; i += lanes) {
        const auto ta = hn::PromoteTo(d64, hn::LoadU(load32, a + i));
        const auto tb = hn::PromoteTo(d64, hn::LoadU(load32, b + i));
        const auto tc = hn::PromoteTo(d64, hn::LoadU(load32, c + i));
        const auto u = hn::Sub(ta, tc), v = hn::Add(tb, tb), trace = hn::Add(ta, tc);
        const auto u32 = hn::BitCast(d32, u), v32 = hn::BitCast(d32, v), trace32 = hn::BitCast(d32, trace);
        // (u, v) in the lower half plane [pi, 2 pi), as SuperresAngleBefore takes it.
        const auto lower = hn::Or(hn::Lt(v, zero), hn::And(hn::Eq(v, zero), hn::Lt(u, zero)));
        auto angle = zero;
        for (const auto& boundary : w.angleBoundaries) {
            const bool boundaryLower = boundary[1] < 0 || (boundary[1] == 0 && boundary[0] < 0);
            const auto cross =
                hn::Sub(hn::MulEven(u32, hn::Set(d32, boundary[1])), hn::MulEven(v32, hn::Set(d32, boundary[0])));
            const auto turnsLeft = hn::Gt(cross, zero);
            // (u, v) strictly before the boundary.
            const auto before = boundaryLower ? hn::Or(hn::Not(lower), turnsLeft) : hn::AndNot(lower, turnsLeft);
            angle = hn::Add(angle, hn::IfThenZeroElse(before, one));
        }
        const auto still = hn::And(hn::Eq(u, zero), hn::Eq(v, zero));
        angle = hn::IfThenZeroElse(hn::Or(still, hn::Eq(angle, hn::Set(d64, w.angles))), angle);
        auto strength = zero;
        for (const std::int64_t threshold : w.strengthThresholds) {
            strength = hn::Add(strength, hn::IfThenZeroElse(hn::Lt(trace, hn::Set(d64, threshold)), one));
        }
        const auto spread = hn::ShiftLeft<10>(hn::Add(hn::MulEven(u32, u32), hn::MulEven(v32, v32)));
        const auto square = hn::BitCast(du64, hn::MulEven(trace32, trace32));  // below 2^48
        const auto squareHigh = hn::BitCast(du32, hn::ShiftRight<32>(square));
        const auto squareLow = hn::BitCast(du32, square);
        auto coherence = zero;
        for (const std::int64_t q : w.coherenceThresholds) {
            // q square (q <= 1024) from the square's two 32-bit halves.
            const auto scale = hn::Set(du32, std::uint32_t(q));
            const auto scaled = hn::BitCast(
                d64, hn::Add(hn::MulEven(squareLow, scale), hn::ShiftLeft<32>(hn::MulEven(squareHigh, scale))));
            coherence = hn::Add(coherence, hn::IfThenZeroElse(hn::Lt(spread, scaled), one));
        }
        hn::Store(angle, d64, angles);
        hn::Store(strength, d64, strengths);
        hn::Store(coherence, d64, coherences);
        for (std::int32_t k = 0; k < lanes; ++k) {
            buckets[i + k] =
                std::uint16_t(SuperresBucketIndex(w, int(angles[k]), int(strengths[k]), int(coherences[k]), 0));
        }
    }
    SuperresBlockBucketsPlain(w, a, b, c, i, count, buckets);
}

#endif

SuperresKernels KernelsForThisTarget() {
    return SuperresKernels{&FilterRowSimd, &TensorRowSimd, &RefineRowSimd, &ApplyRowSimd, &BlockBucketsSimd};
}

}  // namespace HWY_NAMESPACE
}  // namespace imgscale_superres
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

namespace imgscale_superres {
HWY_EXPORT(KernelsForThisTarget);
}

SuperresKernels ChosenSuperresKernels() { return HWY_DYNAMIC_DISPATCH(imgscale_superres::KernelsForThisTarget)(); }

SuperresFilterTable MakeSuperresFilterTable(const SuperresWeights& w, int set) {
    SuperresFilterTable table;
    table.patch = w.patch;
    table.rowLanes = w.patch <= 8 ? 8 : 16;
    table.rows = (w.patch + 1) / 2 * 2;
    table.taps.assign(std::size_t(w.Buckets()) * std::size_t(table.rows) * std::size_t(table.rowLanes), 0);
    table.bits = w.weightBits;
    table.identity.assign(std::size_t(w.Buckets()), 0);
    for (int bucket = 0; bucket < w.Buckets(); ++bucket) {
        const std::int16_t* filter = w.Filter(set, bucket);
        bool identity = true;
        for (int k = 0; k < w.Taps(); ++k) identity &= filter[k] == (k == w.Taps() / 2 ? (1 << w.weightBits) : 0);
        table.identity[std::size_t(bucket)] = identity;
        for (int r = 0; r < w.patch; ++r) {
            for (int k = 0; k < w.patch; ++k) {
                table.taps[(std::size_t(bucket) * std::size_t(table.rows) + std::size_t(r)) *
                               std::size_t(table.rowLanes) +
                           std::size_t(k)] = filter[r * w.patch + k];
            }
        }
    }
    return table;
}

void SuperresFilterRowPlain(const SuperresFilterTable& table, const std::uint8_t* const* rows,
                            const std::uint16_t* buckets, std::int32_t count, std::int32_t* sums) {
    const std::size_t filterSize = std::size_t(table.rows) * std::size_t(table.rowLanes);
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int16_t* filter = table.taps.data() + std::size_t(buckets[i]) * filterSize;
        std::int32_t sum = 0;
        for (int r = 0; r < table.patch; ++r) {
            for (int k = 0; k < table.patch; ++k) sum += filter[r * table.rowLanes + k] * rows[r][i + k];
        }
        sums[i] = sum;
    }
}

#endif  // HWY_ONCE

#if HWY_ONCE

void SuperresTensorRowPlain(const std::uint8_t* row, const std::uint8_t* above, const std::uint8_t* below,
                            std::int32_t first, std::int32_t count, int sign, std::int32_t* a, std::int32_t* b,
                            std::int32_t* c) {
    for (std::int32_t i = first; i < count; ++i) {
        const std::int32_t gx = row[i + 2] - row[i], gy = below[i] - above[i];
        a[i] += sign * gx * gx;
        b[i] += sign * gx * gy;
        c[i] += sign * gy * gy;
    }
}

void SuperresRefineRowPlain(const std::int32_t* sums, int bits, const std::uint8_t* low, const std::uint8_t* high,
                            const std::uint8_t* luma, std::int32_t first, std::int32_t count, std::uint8_t* refined) {
    for (std::int32_t x = first; x < count; ++x) {
        const int lo = std::min(low[x], luma[x]), hi = std::max(high[x], luma[x]);
        refined[x] = std::uint8_t(std::min(std::max((sums[x] + (1 << (bits - 1))) >> bits, lo), hi));
    }
}

void SuperresBlockBucketsPlain(const SuperresWeights& w, const std::int32_t* a, const std::int32_t* b,
                               const std::int32_t* c, std::int32_t first, std::int32_t count, std::uint16_t* buckets) {
    for (std::int32_t i = first; i < count; ++i) {
        buckets[i] = std::uint16_t(SuperresBucket(w, SuperresTensor{a[i], b[i], c[i]}, 0));
    }
}

void SuperresApplyRowPlain(std::uint8_t* pixels, const std::uint8_t* refined, const std::uint8_t* luma,
                           std::int32_t first, std::int32_t count) {
    for (std::int32_t x = first; x < count; ++x) {
        const int change = int(refined[x]) - int(luma[x]);
        for (int c = 0; c < 3; ++c) {
            std::uint8_t& byte = pixels[3 * std::size_t(x) + std::size_t(c)];
            byte = std::uint8_t(std::min(std::max(int(byte) + change, 0), 255));
        }
    }
}

#endif  // HWY_ONCE
