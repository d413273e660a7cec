// Row kernels, compiled once per SIMD target by Highway's foreach_target.
//
// Gathering 3-byte pixels is done with byte shuffles inside 16-byte windows:
// when the source bytes a run of target bytes needs lie within 16 bytes of
// each other, one unaligned load and one shuffle produce them all. The plans
// check that bound column by column; where it fails (strong reductions, row
// ends) plain scalar moves do the same work. Plans are target-independent:
// the shuffle indices mean the same on every target (indices below 16 pick a
// byte of their own 16-byte block, 0x80 gives zero).
#include "resize/RowKernels.h"

#include <algorithm>
#include <cstring>

#include "resize/ResizeMapping.h"

// clang-format off
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "resize/RowKernels.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"
// clang-format on

// Plain loops shared by all targets: columns the vector paths cannot take.
#ifndef IMGSCALE_ROW_KERNELS_PLAIN_LOOPS
#define IMGSCALE_ROW_KERNELS_PLAIN_LOOPS
namespace imgscale_kernels {

// Values from `first` to the end of the row, one pixel (three values) at a time.
inline void HorizontalValuesPlain(const HorizontalPlan& plan, const std::uint8_t* sourceRow, std::int32_t* out,
                                  std::int32_t first) {
    const std::int32_t* offset = plan.columnOffset.data();
    const std::int32_t* weight = plan.columnWeight.data();
    const std::int32_t step = plan.rightStep;
    for (std::int32_t x = first / 3; x < plan.targetWidth; ++x) {
        const std::uint8_t* left = sourceRow + offset[x];
        const std::int32_t w = weight[x], complement = 2048 - w;
        for (std::int32_t c = (x == first / 3 ? first % 3 : 0); c < 3; ++c) {
            out[3 * x + c] = left[c] * complement + left[step + c] * w;
        }
    }
}

inline void VerticalValuesPlain(const std::int32_t* upper, const std::int32_t* lower, std::int32_t lowerWeight,
                                std::int32_t first, std::int32_t count, std::uint8_t* target) {
    for (std::int32_t i = first; i < count; ++i) {
        target[i] = std::uint8_t((lower[i] * lowerWeight + upper[i] * (2048 - lowerWeight)) >> 22);
    }
}

}  // namespace imgscale_kernels
#endif  // IMGSCALE_ROW_KERNELS_PLAIN_LOOPS

HWY_BEFORE_NAMESPACE();
namespace imgscale_kernels {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The scalar fallback target has no 16-byte vectors: it skips the block
// parts of the plans and does every column with the plain loops after them.
#if HWY_TARGET == HWY_SCALAR

void NearestRowSimd(const NearestRowPlan& plan, const std::uint8_t* sourceRow, std::uint8_t* targetRow) {
    const std::int32_t* offset = plan.columnOffset.data();
    for (std::int32_t x = 0; x < plan.targetWidth; ++x) std::memcpy(targetRow + 3 * x, sourceRow + offset[x], 3);
}

void HorizontalRowSimd(const HorizontalPlan& plan, const std::uint8_t* sourceRow, std::int32_t* out) {
    HorizontalValuesPlain(plan, sourceRow, out, 0);
}

#else

void NearestRowSimd(const NearestRowPlan& plan, const std::uint8_t* sourceRow, std::uint8_t* targetRow) {
    const hn::Full128<std::uint8_t> d;
    const std::int32_t* base = plan.blockBase.data();
    const std::uint8_t* indices = plan.blockIndices.data();
    for (std::int32_t b = 0; b < plan.shuffleBlocks; ++b) {
        const auto window = hn::LoadU(d, sourceRow + base[b]);
        // 16 bytes stored, 12 kept: the last 4 are overwritten by the next block.
        hn::StoreU(hn::TableLookupBytes(window, hn::LoadU(d, indices + 16 * b)), d, targetRow + 12 * b);
    }
    const std::int32_t* offset = plan.columnOffset.data();
    std::int32_t x = 4 * plan.shuffleBlocks;
    for (; x < plan.wideEnd; ++x) {
        std::uint32_t pixel;
        std::memcpy(&pixel, sourceRow + offset[x], 4);
        std::memcpy(targetRow + 3 * x, &pixel, 4);
    }
    for (; x < plan.targetWidth; ++x) std::memcpy(targetRow + 3 * x, sourceRow + offset[x], 3);
}

// Loads the 16-byte windows of one vector's blocks, one per 128-bit block.
template <class D8>
hn::Vec<D8> LoadWindows(D8 d8, const std::uint8_t* sourceRow, const std::int32_t* base) {
    if constexpr (hn::MaxLanes(D8()) == 32) {
        const hn::Half<D8> d128;
        return hn::Combine(d8, hn::LoadU(d128, sourceRow + base[1]), hn::LoadU(d128, sourceRow + base[0]));
    } else {
        return hn::LoadU(d8, sourceRow + base[0]);
    }
}

void HorizontalRowSimd(const HorizontalPlan& plan, const std::uint8_t* sourceRow, std::int32_t* out) {
    // Up to two 16-byte windows per vector: wider vectors would need more
    // separate loads per vector than they save.
    const hn::CappedTag<std::uint8_t, 32> d8;
    const hn::Repartition<std::int16_t, decltype(d8)> d16;
    const hn::Repartition<std::int32_t, decltype(d8)> d32;
    constexpr std::int32_t kBlocksPerVector = std::int32_t(hn::MaxLanes(d8) / 16);
    const std::int32_t* base = plan.blockBase.data();
    const std::uint8_t* indices = plan.blockIndices.data();
    const std::int16_t* weights = plan.valueWeights.data();

    std::int32_t b = 0;
    for (; b + kBlocksPerVector <= plan.shuffleBlocks; b += kBlocksPerVector) {
        const auto window = LoadWindows(d8, sourceRow, base + b);
        // 16-bit lanes (left, right) beside weights (2048 - w, w): the sum of
        // each pair's products is the blended value.
        const auto taps = hn::BitCast(d16, hn::TableLookupBytesOr0(window, hn::LoadU(d8, indices + 16 * b)));
        auto odd = hn::Zero(d32);
        const auto even = hn::ReorderWidenMulAccumulate(d32, taps, hn::LoadU(d16, weights + 8 * b), hn::Zero(d32), odd);
        hn::StoreU(hn::RearrangeToOddPlusEven(even, odd), d32, out + 4 * b);
    }
    HorizontalValuesPlain(plan, sourceRow, out, 4 * b);
}

#endif  // HWY_TARGET == HWY_SCALAR

// lower * w + upper * (2048 - w) = upper * 2048 + (lower - upper) * w, which
// is never negative and below 255 * 2^22: the shifted value fits a byte.
template <class D>
hn::Vec<D> VerticalBlend(D d, const std::int32_t* upper, const std::int32_t* lower, hn::Vec<D> w) {
    const auto u = hn::LoadU(d, upper);
    return hn::ShiftRight<22>(hn::Add(hn::ShiftLeft<11>(u), hn::Mul(hn::Sub(hn::LoadU(d, lower), u), w)));
}

void VerticalRowSimd(const std::int32_t* upper, const std::int32_t* lower, std::int32_t lowerWeight,
                     std::int32_t count, std::uint8_t* target) {
    const hn::ScalableTag<std::int32_t> d;
    const std::int32_t lanes = std::int32_t(hn::Lanes(d));
    const auto w = hn::Set(d, lowerWeight);
    std::int32_t i = 0;
#if HWY_TARGET == HWY_AVX2
    // Four vectors narrowed together: two signed packs to 16 bits, one
    // unsigned pack to bytes, then one permutation restores the order the
    // in-lane packs scrambled.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    for (; i + 4 * lanes <= count; i += 4 * lanes) {
        const __m256i v0 = VerticalBlend(d, upper + i, lower + i, w).raw;
        const __m256i v1 = VerticalBlend(d, upper + i + lanes, lower + i + lanes, w).raw;
        const __m256i v2 = VerticalBlend(d, upper + i + 2 * lanes, lower + i + 2 * lanes, w).raw;
        const __m256i v3 = VerticalBlend(d, upper + i + 3 * lanes, lower + i + 3 * lanes, w).raw;
        const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(v0, v1), _mm256_packs_epi32(v2, v3));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + i), _mm256_permutevar8x32_epi32(bytes, order));
    }
#endif
    const hn::Rebind<std::uint8_t, decltype(d)> d8;
    for (; i + lanes <= count; i += lanes) {
        hn::StoreU(hn::DemoteTo(d8, VerticalBlend(d, upper + i, lower + i, w)), d8, target + i);
    }
    VerticalValuesPlain(upper, lower, lowerWeight, i, count, target);
}

RowKernels KernelsForThisTarget() { return RowKernels{&NearestRowSimd, &HorizontalRowSimd, &VerticalRowSimd}; }

}  // namespace HWY_NAMESPACE
}  // namespace imgscale_kernels
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

namespace imgscale_kernels {
HWY_EXPORT(KernelsForThisTarget);
}

RowKernels ChosenRowKernels() { return HWY_DYNAMIC_DISPATCH(imgscale_kernels::KernelsForThisTarget)(); }

std::size_t HorizontalRowCapacity(std::int32_t targetWidth) { return 3 * std::size_t(targetWidth) + 64; }

NearestRowPlan MakeNearestRowPlan(std::int32_t sourceWidth, std::int32_t targetWidth) {
    NearestRowPlan plan;
    plan.targetWidth = targetWidth;
    plan.sourceWidth = sourceWidth;
    plan.columnOffset = NearestColumnOffsets(sourceWidth, targetWidth);
    const std::int64_t sourceBytes = 3 * std::int64_t(sourceWidth);
    const std::int64_t targetBytes = 3 * std::int64_t(targetWidth);

    // A block is usable when its 16-byte load stays inside the source row's
    // pixels, its 16-byte store inside the target row's pixels, and its
    // twelve bytes lie in one window. Offsets never decrease, so the usable
    // blocks form a prefix.
    const std::int32_t candidates = targetWidth / 4;
    for (std::int32_t b = 0; b < candidates; ++b) {
        const std::int32_t first = plan.columnOffset[std::size_t(4 * b)];
        const std::int32_t last = plan.columnOffset[std::size_t(4 * b + 3)];
        if (first + 16 > sourceBytes || 12 * std::int64_t(b) + 16 > targetBytes || last + 2 - first > 15) break;
        plan.blockBase.push_back(first);
        for (int k = 0; k < 4; ++k) {
            for (int c = 0; c < 3; ++c) {
                plan.blockIndices.push_back(std::uint8_t(plan.columnOffset[std::size_t(4 * b + k)] + c - first));
            }
        }
        for (int pad = 0; pad < 4; ++pad) plan.blockIndices.push_back(0);
        plan.shuffleBlocks = b + 1;
    }
    // A 4-byte move needs a fourth byte inside the source row and a next
    // pixel to overwrite the fourth target byte.
    plan.wideEnd = 4 * plan.shuffleBlocks;
    while (plan.wideEnd < targetWidth - 1 && plan.columnOffset[std::size_t(plan.wideEnd)] + 4 <= sourceBytes) {
        ++plan.wideEnd;
    }
    return plan;
}

HorizontalPlan MakeHorizontalPlan(std::int32_t sourceWidth, std::int32_t targetWidth) {
    HorizontalPlan plan;
    plan.targetWidth = targetWidth;
    plan.sourceWidth = sourceWidth;
    plan.rightStep = sourceWidth > 1 ? 3 : 0;
    BilinearColumns columns = BilinearColumnTable(sourceWidth, targetWidth);
    plan.columnOffset = std::move(columns.offset);
    plan.columnWeight = std::move(columns.weight);

    const std::int64_t sourceBytes = 3 * std::int64_t(sourceWidth);
    const std::int64_t values = 3 * std::int64_t(targetWidth);
    auto leftTap = [&](std::int64_t j) { return plan.columnOffset[std::size_t(j / 3)] + std::int32_t(j % 3); };
    for (std::int64_t b = 0; 4 * b + 4 <= values; ++b) {
        std::int32_t first = leftTap(4 * b), last = first;
        for (int k = 1; k < 4; ++k) {
            first = std::min(first, leftTap(4 * b + k));
            last = std::max(last, leftTap(4 * b + k));
        }
        if (first + 16 > sourceBytes || last + plan.rightStep - first > 15) break;
        plan.blockBase.push_back(first);
        for (int k = 0; k < 4; ++k) {
            const std::int32_t left = leftTap(4 * b + k) - first;
            const std::uint8_t quad[4] = {std::uint8_t(left), 0x80, std::uint8_t(left + plan.rightStep), 0x80};
            plan.blockIndices.insert(plan.blockIndices.end(), quad, quad + 4);
            const std::int32_t w = plan.columnWeight[std::size_t((4 * b + k) / 3)];
            plan.valueWeights.push_back(std::int16_t(2048 - w));
            plan.valueWeights.push_back(std::int16_t(w));
        }
        plan.shuffleBlocks = std::int32_t(b + 1);
    }
    return plan;
}

#endif  // HWY_ONCE
