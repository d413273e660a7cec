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
    const std::int32_t* offset = plan.columnOffset.data();
    const std::int32_t* columnWeight = plan.columnWeight.data();
    for (std::int32_t j = 0; j < 3 * plan.targetWidth; ++j) {
        const std::uint8_t* left = sourceRow + offset[j / 3] + j % 3;
        const std::int32_t w = columnWeight[j / 3];
        out[j] = left[0] * (2048 - w) + left[plan.rightStep] * w;
    }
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
    const hn::Repartition<std::int32_t, decltype(d8)> d32;
    constexpr std::int32_t kBlocksPerVector = std::int32_t(hn::MaxLanes(d8) / 16);
    const std::int32_t* base = plan.blockBase.data();
    const std::uint8_t* indices = plan.blockIndices.data();
    const std::int32_t* weight = plan.valueWeight.data();
    const auto lowByte = hn::Set(d32, 0xFFFF);

    std::int32_t b = 0;
    for (; b + kBlocksPerVector <= plan.shuffleBlocks; b += kBlocksPerVector) {
        const auto window = LoadWindows(d8, sourceRow, base + b);
        // Each 32-bit lane holds (left, 0, right, 0): left in the low 16 bits.
        const auto taps = hn::BitCast(d32, hn::TableLookupBytesOr0(window, hn::LoadU(d8, indices + 16 * b)));
        const auto left = hn::And(taps, lowByte);
        const auto right = hn::ShiftRight<16>(taps);
        // left * (2048 - w) + right * w, with one multiplication.
        const auto blended = hn::Add(hn::ShiftLeft<11>(left), hn::Mul(hn::Sub(right, left), hn::LoadU(d32, weight + 4 * b)));
        hn::StoreU(blended, d32, out + 4 * b);
    }
    const std::int32_t* offset = plan.columnOffset.data();
    const std::int32_t* columnWeight = plan.columnWeight.data();
    for (std::int32_t j = 4 * b; j < 3 * plan.targetWidth; ++j) {
        const std::int32_t x = j / 3, c = j % 3;
        const std::uint8_t* left = sourceRow + offset[x] + c;
        const std::int32_t w = columnWeight[x];
        out[j] = left[0] * (2048 - w) + left[plan.rightStep] * w;
    }
}

#endif  // HWY_TARGET == HWY_SCALAR

void VerticalRowSimd(const std::int32_t* upper, const std::int32_t* lower, std::int32_t lowerWeight,
                     std::int32_t count, std::uint8_t* target) {
    const hn::ScalableTag<std::int32_t> d;
    const hn::Rebind<std::uint8_t, decltype(d)> d8;
    const std::int32_t lanes = std::int32_t(hn::Lanes(d));
    const auto w = hn::Set(d, lowerWeight);
    std::int32_t i = 0;
    // lower * w + upper * (2048 - w) = upper * 2048 + (lower - upper) * w,
    // which is never negative and below 255 * 2^22, so the demotion to bytes
    // never saturates.
    for (; i + lanes <= count; i += lanes) {
        const auto u = hn::LoadU(d, upper + i);
        const auto l = hn::LoadU(d, lower + i);
        const auto v = hn::ShiftRight<22>(hn::Add(hn::ShiftLeft<11>(u), hn::Mul(hn::Sub(l, u), w)));
        hn::StoreU(hn::DemoteTo(d8, v), d8, target + i);
    }
    for (; i < count; ++i) target[i] = std::uint8_t((lower[i] * lowerWeight + upper[i] * (2048 - lowerWeight)) >> 22);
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
            plan.valueWeight.push_back(plan.columnWeight[std::size_t((4 * b + k) / 3)]);
        }
        plan.shuffleBlocks = std::int32_t(b + 1);
    }
    return plan;
}

#endif  // HWY_ONCE
