// Row kernels, compiled once per SIMD target by Highway's foreach_target.
//
// Gathering 3-byte pixels is done with byte shuffles inside 16-byte windows:
// when the source bytes a run of target bytes needs lie within 16 bytes of
// each other, one unaligned load and one shuffle produce them all. The plans
// check that bound block by block; where it fails (strong reductions, row
// ends) the bilinear blend goes pixel by pixel from 8-byte loads and the rest
// is done by plain scalar moves, with the same arithmetic. Plans are
// target-independent: the shuffle indices mean the same on every target
// (indices below 16 pick a byte of their own 16-byte block, 0x80 gives zero).
// The bilinear blends are exact integer sums, so every path and every target
// gives the same bytes; the tests compare them all with a plain reference.
#include "resize/RowKernels.h"

#include <algorithm>
#include <cstring>

// clang-format off
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "resize/RowKernels.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"
#include "hwy/cache_control.h"
// clang-format on

HWY_BEFORE_NAMESPACE();
namespace imgscale_kernels {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Nearest rows of 1, 2 or 4 channels: the plan's blocks (the 16 bytes stored
// from each block, of which its own are kept, are overwritten by the next
// one past them), 4-byte moves (their bytes past the pixel overwritten by
// the next pixels), then pixel by pixel.
template <int Channels>
void NearestChannelsRow(const NearestRowPlan& plan, const std::uint8_t* sourceRow, std::uint8_t* targetRow) {
#if HWY_TARGET != HWY_SCALAR
    const hn::Full128<std::uint8_t> d;
    for (std::int32_t b = 0; b < plan.shuffleBlocks; ++b) {
        const auto window = hn::LoadU(d, sourceRow + plan.blockBase[std::size_t(b)]);
        hn::StoreU(hn::TableLookupBytes(window, hn::LoadU(d, plan.blockIndices.data() + 16 * b)), d,
                   targetRow + plan.blockPixels * Channels * b);
    }
    std::int32_t x = plan.blockPixels * plan.shuffleBlocks;
#else
    std::int32_t x = 0;
#endif
    const std::int32_t* offset = plan.columnOffset.data();
    for (; x < plan.wideEnd; ++x) std::memcpy(targetRow + Channels * x, sourceRow + offset[x], 4);
    for (; x < plan.targetWidth; ++x) std::memcpy(targetRow + Channels * x, sourceRow + offset[x], Channels);
}

// Returns whether the row had other than three channels (and is done).
bool NearestOtherChannels(const NearestRowPlan& plan, const std::uint8_t* sourceRow, std::uint8_t* targetRow) {
    switch (plan.channels) {
        case 1: NearestChannelsRow<1>(plan, sourceRow, targetRow); return true;
        case 2: NearestChannelsRow<2>(plan, sourceRow, targetRow); return true;
        case 4: NearestChannelsRow<4>(plan, sourceRow, targetRow); return true;
        default: return false;
    }
}

// The scalar fallback target has no 16-byte vectors: it skips the block
// parts of the plans and does every column with the plain loops after them.
#if HWY_TARGET == HWY_SCALAR

void NearestRowSimd(const NearestRowPlan& plan, const std::uint8_t* sourceRow, std::uint8_t* targetRow) {
    if (NearestOtherChannels(plan, sourceRow, targetRow)) return;
    const std::int32_t* offset = plan.columnOffset.data();
    for (std::int32_t x = 0; x < plan.targetWidth; ++x) std::memcpy(targetRow + 3 * x, sourceRow + offset[x], 3);
}

void HorizontalRowsSimd(const HorizontalPlan& plan, const std::uint8_t* const* sourceRows, std::int32_t* const* outs,
                        int rows) {
    for (int r = 0; r < rows; ++r) HorizontalValuesPlain(plan, sourceRows[r], outs[r], 0);
}

#else

void NearestRowSimd(const NearestRowPlan& plan, const std::uint8_t* sourceRow, std::uint8_t* targetRow) {
    if (NearestOtherChannels(plan, sourceRow, targetRow)) return;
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

// The 16-bit lanes of `taps` hold (left, right) pairs and those of `weights`
// (2048 - w, w): the sum of each pair's products is the blended value.
template <class D32, class V16>
hn::Vec<D32> BlendPairs(D32 d32, V16 taps, V16 weights) {
    auto odd = hn::Zero(d32);
    const auto even = hn::ReorderWidenMulAccumulate(d32, taps, weights, hn::Zero(d32), odd);
    return hn::RearrangeToOddPlusEven(even, odd);
}

// Blends kRows source rows with the same plan; two rows at once share the
// loads of the plan's tables.
template <int kRows>
void HorizontalRowsSimd(const HorizontalPlan& plan, const std::uint8_t* const* sourceRows, std::int32_t* const* outs) {
    // Up to two 16-byte windows per vector: wider vectors would need more
    // separate loads per vector than they save.
    const hn::CappedTag<std::uint8_t, 32> d8;
    const hn::Repartition<std::int16_t, decltype(d8)> d16;
    const hn::Repartition<std::int32_t, decltype(d8)> d32;
    constexpr std::int32_t kBlocksPerVector = std::int32_t(hn::MaxLanes(d8) / 16);
    const std::int32_t* base = plan.blockBase.data();
    const std::uint8_t* indices = plan.blockIndices.data();
    const std::int16_t* weights = plan.valueWeights.data();

    // Local copies: the compiler cannot know that the stores below leave
    // the plan and the pointer arrays alone.
    const std::uint8_t* rows[kRows];
    std::int32_t* out[kRows];
    for (int r = 0; r < kRows; ++r) {
        rows[r] = sourceRows[r];
        out[r] = outs[r];
    }
    const std::int32_t blocks = plan.shuffleBlocks;
    std::int32_t b = 0;
    for (; b + kBlocksPerVector <= blocks; b += kBlocksPerVector) {
        const auto picks = hn::LoadU(d8, indices + 16 * b);
        const auto blockWeights = hn::LoadU(d16, weights + 8 * b);
        const std::int32_t blockBase[2] = {base[b], base[b + kBlocksPerVector - 1]};
        for (int r = 0; r < kRows; ++r) {
            const auto taps = hn::BitCast(d16, hn::TableLookupBytesOr0(LoadWindows(d8, rows[r], blockBase), picks));
            hn::StoreU(BlendPairs(d32, taps, blockWeights), d32, out[r] + 4 * b);
        }
    }

    // Then pixel by pixel: its bytes from one 8-byte load, picked into
    // (left, right) pairs for each channel (blue, green and red; the fourth
    // value stored is 0, overwritten by the next pixel: rows have room after
    // their last value).
    const hn::Full128<std::uint8_t> p8;
    const hn::Full64<std::uint8_t> h8;
    const hn::Repartition<std::int16_t, decltype(p8)> p16;
    const hn::Repartition<std::int32_t, decltype(p8)> p32;
    const std::int32_t* offset = plan.columnOffset.data();
    const std::int32_t* pairs = plan.pixelWeightPairs.data();
    // One row per pixel of the block.
    const int channels = plan.channels;
    std::uint8_t pick[16];
    for (int c = 0; c < 4; ++c) {
        pick[4 * c] = c < channels ? std::uint8_t(c) : 0x80;
        pick[4 * c + 1] = 0x80;
        pick[4 * c + 2] = c < channels ? std::uint8_t(plan.rightStep + c) : 0x80;
        pick[4 * c + 3] = 0x80;
    }
    const auto pixelPicks = hn::LoadU(p8, pick);
    std::int32_t x = 4 * b / channels;
    const std::int32_t pixelEnd = plan.pixelPathEnd;
    for (; x < pixelEnd; ++x) {
        const auto pixelWeights = hn::BitCast(p16, hn::Set(p32, pairs[x]));
        const std::int32_t at = offset[x];
        for (int r = 0; r < kRows; ++r) {
            const auto window = hn::ZeroExtendVector(p8, hn::LoadU(h8, rows[r] + at));
            const auto taps = hn::BitCast(p16, hn::TableLookupBytesOr0(window, pixelPicks));
            hn::StoreU(BlendPairs(p32, taps, pixelWeights), p32, out[r] + channels * x);
        }
    }
    for (int r = 0; r < kRows; ++r) HorizontalValuesPlain(plan, rows[r], out[r], channels * x);
}

void HorizontalRowsSimd(const HorizontalPlan& plan, const std::uint8_t* const* sourceRows, std::int32_t* const* outs,
                        int rows) {
    if (rows == 2) {
        HorizontalRowsSimd<2>(plan, sourceRows, outs);
    } else {
        HorizontalRowsSimd<1>(plan, sourceRows, outs);
    }
}

#endif  // HWY_TARGET == HWY_SCALAR

// lower * w + upper * (2048 - w) = upper * 2048 + (lower - upper) * w, which
// is never negative and below 255 * 2^22: the shifted value fits a byte.
// Rows sharing upper and lower share the first two terms.
template <class D>
hn::Vec<D> VerticalBlend(hn::Vec<D> upperTimes2048, hn::Vec<D> difference, hn::Vec<D> w) {
    return hn::ShiftRight<22>(hn::Add(upperTimes2048, hn::Mul(difference, w)));
}

// kRows target rows blended from the same two source rows with their own
// weights. With kStreaming the targets must share their address modulo 32.
template <bool kStreaming, int kRows>
void VerticalRowsSimd(const std::int32_t* upper, const std::int32_t* lower, const std::int32_t* lowerWeights,
                      std::int32_t count, std::uint8_t* const* targets) {
    using D = hn::ScalableTag<std::int32_t>;
    const D d;
    const std::int32_t lanes = std::int32_t(hn::Lanes(d));
    hn::Vec<D> w[kRows];
    std::uint8_t* target[kRows];
    for (int r = 0; r < kRows; ++r) {
        w[r] = hn::Set(d, lowerWeights[r]);
        target[r] = targets[r];
    }
    std::int32_t i = 0;
#if HWY_TARGET == HWY_AVX2
    if constexpr (kStreaming) {
        // Streaming stores need 32-byte aligned addresses: the bytes before
        // the first one go the plain way.
        i = std::min<std::int32_t>(count, std::int32_t((32 - reinterpret_cast<std::uintptr_t>(target[0]) % 32) % 32));
        for (int r = 0; r < kRows; ++r) VerticalValuesPlain(upper, lower, lowerWeights[r], 0, i, target[r]);
    }
    // Four vectors narrowed together: two signed packs to 16 bits, one
    // unsigned pack to bytes, then one permutation restores the order the
    // in-lane packs scrambled.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    for (; i + 4 * lanes <= count; i += 4 * lanes) {
        hn::Vec<D> scaled[4], difference[4];
        for (int k = 0; k < 4; ++k) {
            const auto u = hn::LoadU(d, upper + i + k * lanes);
            scaled[k] = hn::ShiftLeft<11>(u);
            difference[k] = hn::Sub(hn::LoadU(d, lower + i + k * lanes), u);
        }
        for (int r = 0; r < kRows; ++r) {
            const __m256i v0 = VerticalBlend<D>(scaled[0], difference[0], w[r]).raw;
            const __m256i v1 = VerticalBlend<D>(scaled[1], difference[1], w[r]).raw;
            const __m256i v2 = VerticalBlend<D>(scaled[2], difference[2], w[r]).raw;
            const __m256i v3 = VerticalBlend<D>(scaled[3], difference[3], w[r]).raw;
            const __m256i packed = _mm256_packus_epi16(_mm256_packs_epi32(v0, v1), _mm256_packs_epi32(v2, v3));
            const __m256i bytes = _mm256_permutevar8x32_epi32(packed, order);
            if constexpr (kStreaming) {
                _mm256_stream_si256(reinterpret_cast<__m256i*>(target[r] + i), bytes);
            } else {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(target[r] + i), bytes);
            }
        }
    }
#endif
    const hn::Rebind<std::uint8_t, D> d8;
    for (; i + lanes <= count; i += lanes) {
        const auto u = hn::LoadU(d, upper + i);
        const auto scaled = hn::ShiftLeft<11>(u);
        const auto difference = hn::Sub(hn::LoadU(d, lower + i), u);
        for (int r = 0; r < kRows; ++r) {
            hn::StoreU(hn::DemoteTo(d8, VerticalBlend<D>(scaled, difference, w[r])), d8, target[r] + i);
        }
    }
    for (int r = 0; r < kRows; ++r) VerticalValuesPlain(upper, lower, lowerWeights[r], i, count, target[r]);
}

template <bool kStreaming>
void VerticalRowsSimd(const std::int32_t* upper, const std::int32_t* lower, const std::int32_t* lowerWeights, int rows,
                      std::int32_t count, std::uint8_t* const* targets) {
    if (rows == 2) {
        VerticalRowsSimd<kStreaming, 2>(upper, lower, lowerWeights, count, targets);
    } else {
        VerticalRowsSimd<kStreaming, 1>(upper, lower, lowerWeights, count, targets);
    }
}

void StreamRowSimd(const std::uint8_t* from, std::uint8_t* to, std::size_t bytes) {
#if HWY_TARGET == HWY_SCALAR
    std::memcpy(to, from, bytes);
#else
    const hn::ScalableTag<std::uint8_t> d;
    const std::size_t lanes = hn::Lanes(d);
    if (bytes < 2 * lanes) {
        std::memcpy(to, from, bytes);
        return;
    }
    // Ordinary stores up to the first vector-aligned byte, streaming stores
    // for the aligned middle, ordinary stores for the rest.
    const std::size_t head = (lanes - reinterpret_cast<std::uintptr_t>(to) % lanes) % lanes;
    std::memcpy(to, from, head);
    std::size_t i = head;
    for (; i + lanes <= bytes; i += lanes) hn::Stream(hn::LoadU(d, from + i), d, to + i);
    std::memcpy(to + i, from + i, bytes - i);
#endif
}

RowKernels KernelsForThisTarget() {
    return RowKernels{&NearestRowSimd, &HorizontalRowsSimd, &VerticalRowsSimd<false>, &VerticalRowsSimd<true>,
                      &StreamRowSimd};
}

}  // namespace HWY_NAMESPACE
}  // namespace imgscale_kernels
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

namespace imgscale_kernels {
HWY_EXPORT(KernelsForThisTarget);
}

RowKernels ChosenRowKernels() { return HWY_DYNAMIC_DISPATCH(imgscale_kernels::KernelsForThisTarget)(); }

void FinishStreaming() { hwy::FlushStream(); }

#endif  // HWY_ONCE
