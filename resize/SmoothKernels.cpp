// Smooth row kernels, compiled once per SIMD target by Highway's
// foreach_target; the plan and the plain loops are in SmoothRowPlan.cpp.
//
// Horizontal: the taps of a target pixel go two at a time. One byte shuffle
// turns the six bytes of two neighbouring source pixels into the 16-bit
// pairs (B0, B1), (G0, G1), (R0, R1), and one multiply-add of pairs with the
// plan's (wa, wb) lanes adds both taps to the blue, green and red sums. Where
// vectors hold two 16-byte blocks, each block takes its own group of two
// taps from one 16-byte load, and the blocks are added at the end.
//
// Vertical: the values of two source rows are interleaved into pairs and
// multiplied-added with the pair of their weights, so each instruction adds
// two taps for a whole vector of values; two target rows over the same
// source rows share the loads and interleaves.
//
// When the vertical pass goes first, it widens the source bytes and works
// the same way, and the horizontal pass picks the 16-bit pairs of a group
// from eight values instead of six bytes.
#include "resize/SmoothKernels.h"

// clang-format off
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "resize/SmoothKernels.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"
// clang-format on

HWY_BEFORE_NAMESPACE();
namespace imgscale_smooth {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET == HWY_SCALAR

void HorizontalRowSimd(const SmoothRowPlan& plan, const std::uint8_t* sourceRow, std::int16_t* out) {
    SmoothHorizontalPlain(plan, sourceRow, out, 0);
}

void VerticalRowsSimd(const std::int16_t* const* rows, const std::int16_t* const* weights, std::int32_t taps,
                      int targetRows, std::int64_t count, std::uint8_t* const* targets) {
    for (int r = 0; r < targetRows; ++r) SmoothVerticalPlain(rows, weights[r], taps, 0, count, targets[r]);
}

void VerticalBytesSimd(const std::uint8_t* const* rows, const std::int16_t* weights, std::int32_t taps,
                       std::int64_t count, std::int16_t* out) {
    SmoothVerticalBytesPlain(rows, weights, taps, 0, count, out);
}

void HorizontalValuesSimd(const SmoothRowPlan& plan, const std::int16_t* values, std::uint8_t* out) {
    SmoothHorizontalValuesPlain(plan, values, out, 0);
}

void HorizontalRowChannels(const SmoothRowPlan& plan, const std::uint8_t* sourceRow, std::int16_t* out) {
    SmoothHorizontalPlain(plan, sourceRow, out, 0);
}

void HorizontalValuesChannels(const SmoothRowPlan& plan, const std::int16_t* values, std::uint8_t* out) {
    SmoothHorizontalValuesPlain(plan, values, out, 0);
}

#else

constexpr int kFirstPassShift = kSmoothWeightBits - kSmoothIntermediateBits;
constexpr int kSecondPassShift = kSmoothWeightBits + kSmoothIntermediateBits;

// Which bytes of a 16-byte window make the 16-bit pairs of one group: the
// first block takes the pixels at bytes 0 and 3, the second those at 6 and 9.
// clang-format off
alignas(32) constexpr std::uint8_t kGroupPicks[32] = {
    0, 0x80, 3, 0x80, 1, 0x80,  4, 0x80, 2, 0x80,  5, 0x80, 0x80, 0x80, 0x80, 0x80,
    6, 0x80, 9, 0x80, 7, 0x80, 10, 0x80, 8, 0x80, 11, 0x80, 0x80, 0x80, 0x80, 0x80};
// clang-format on

#if HWY_TARGET == HWY_AVX3 || HWY_TARGET == HWY_AVX3_DL
// With 64-byte vectors and two groups per pixel (at most four taps: bicubic
// when enlarging), one vector takes two pixels: blocks 0 and 1 the groups of
// pixel x, blocks 2 and 3 those of pixel x + 1. Returns the pixels done.
std::int32_t HorizontalPixelPairs(const SmoothRowPlan& plan, const std::uint8_t* sourceRow, std::int16_t* out) {
    if (plan.groups != 2) return 0;
    const hn::Full512<std::uint8_t> d8;
    const hn::Full256<std::uint8_t> d8h;
    const hn::Repartition<std::int16_t, decltype(d8)> d16;
    const hn::Repartition<std::int32_t, decltype(d8)> d32;
    const hn::Full256<std::int32_t> d32h;
    const hn::Full128<std::int32_t> q32;
    const hn::Rebind<std::int16_t, decltype(q32)> h16;
    const auto pickBoth = hn::Combine(d8, hn::LoadU(d8h, kGroupPicks), hn::LoadU(d8h, kGroupPicks));
    const auto rounding = hn::Set(q32, 1 << (kFirstPassShift - 1));
    const std::int64_t* start = plan.start.data();
    const std::int16_t* weights = plan.groupWeights.data();
    const std::int32_t end = plan.vectorEnd;
    std::int32_t x = 0;
    for (; x + 2 <= end; x += 2) {
        const auto window =
            hn::Combine(d8, hn::LoadDup128(d8h, sourceRow + start[x + 1]), hn::LoadDup128(d8h, sourceRow + start[x]));
        const auto pairs = hn::BitCast(d16, hn::TableLookupBytesOr0(window, pickBoth));
        auto odd = hn::Zero(d32);
        const auto even = hn::ReorderWidenMulAccumulate(d32, pairs, hn::LoadU(d16, weights + 16 * std::size_t(x)),
                                                        hn::Zero(d32), odd);
        const auto sum = hn::RearrangeToOddPlusEven(even, odd);
        const auto lower = hn::LowerHalf(d32h, sum);
        const auto upper = hn::UpperHalf(d32h, sum);
        const auto first = hn::Add(hn::LowerHalf(q32, lower), hn::UpperHalf(q32, lower));
        const auto second = hn::Add(hn::LowerHalf(q32, upper), hn::UpperHalf(q32, upper));
        // The second store overwrites the 0 after the first pixel's red.
        hn::StoreU(hn::DemoteTo(h16, hn::ShiftRight<kFirstPassShift>(hn::Add(first, rounding))), h16,
                   out + 3 * std::size_t(x));
        hn::StoreU(hn::DemoteTo(h16, hn::ShiftRight<kFirstPassShift>(hn::Add(second, rounding))), h16,
                   out + 3 * std::size_t(x) + 3);
    }
    return x;
}
#else
std::int32_t HorizontalPixelPairs(const SmoothRowPlan&, const std::uint8_t*, std::int16_t*) { return 0; }
#endif

// D8: vectors of one or two 16-byte blocks.
template <class D8>
void HorizontalRow(D8 d8, const SmoothRowPlan& plan, const std::uint8_t* sourceRow, std::int16_t* out) {
    const hn::Repartition<std::int16_t, decltype(d8)> d16;
    const hn::Repartition<std::int32_t, decltype(d8)> d32;
    constexpr std::int32_t kGroupsPerVector = std::int32_t(hn::MaxLanes(d8) / 16);
    const hn::Full128<std::uint8_t> q8;
    const hn::Full128<std::int16_t> q16;
    const hn::Full128<std::int32_t> q32;
    const hn::Rebind<std::int16_t, decltype(q32)> h16;

    const auto picks = hn::LoadU(d8, kGroupPicks);
    const auto singlePicks = hn::LoadU(q8, kGroupPicks);
    const auto rounding = hn::Set(q32, 1 << (kFirstPassShift - 1));
    const std::int32_t groups = plan.groups;
    const std::int64_t* start = plan.start.data();
    const std::int16_t* weights = plan.groupWeights.data();
    const std::int32_t end = plan.vectorEnd;
    for (std::int32_t x = HorizontalPixelPairs(plan, sourceRow, out); x < end; ++x) {
        const std::uint8_t* taps = sourceRow + start[x];
        const std::int16_t* w = weights + std::size_t(x) * std::size_t(groups) * 8;
        auto sum0 = hn::Zero(d32), sum1 = hn::Zero(d32);
        std::int32_t g = 0;
        for (; g + kGroupsPerVector <= groups; g += kGroupsPerVector) {
            hn::Vec<D8> window;
            if constexpr (kGroupsPerVector == 2) {
                window = hn::LoadDup128(d8, taps + 6 * g);
            } else {
                window = hn::LoadU(d8, taps + 6 * g);
            }
            const auto pairs = hn::BitCast(d16, hn::TableLookupBytesOr0(window, picks));
            sum0 = hn::ReorderWidenMulAccumulate(d32, pairs, hn::LoadU(d16, w + 8 * g), sum0, sum1);
        }
        hn::Vec<decltype(q32)> sum;
        if constexpr (kGroupsPerVector == 2) {
            const auto both = hn::RearrangeToOddPlusEven(sum0, sum1);
            sum = hn::Add(hn::LowerHalf(q32, both), hn::UpperHalf(q32, both));
            if (g < groups) {
                const auto pairs = hn::BitCast(q16, hn::TableLookupBytesOr0(hn::LoadU(q8, taps + 6 * g), singlePicks));
                auto last1 = hn::Zero(q32);
                const auto last0 =
                    hn::ReorderWidenMulAccumulate(q32, pairs, hn::LoadU(q16, w + 8 * g), hn::Zero(q32), last1);
                sum = hn::Add(sum, hn::RearrangeToOddPlusEven(last0, last1));
            }
        } else {
            sum = hn::RearrangeToOddPlusEven(sum0, sum1);
        }
        // Blue, green, red and a 0 that the next pixel overwrites (rows have room after their last value).
        const auto values = hn::ShiftRight<kFirstPassShift>(hn::Add(sum, rounding));
        hn::StoreU(hn::DemoteTo(h16, values), h16, out + 3 * std::size_t(x));
    }
    SmoothHorizontalPlain(plan, sourceRow, out, end);
}

// kRows target rows over the same source rows, each with its weights: the
// loads and interleaves are shared.
template <int kRows>
void VerticalRowsFor(const std::int16_t* const* rows, const std::int16_t* const* weights, std::int32_t taps,
                     std::int64_t count, std::uint8_t* const* targets) {
    const hn::ScalableTag<std::int16_t> d16;
    const hn::Repartition<std::int32_t, decltype(d16)> d32;
    const hn::Rebind<std::uint8_t, decltype(d16)> d8;
    const std::int64_t lanes = std::int64_t(hn::Lanes(d16));
    const auto rounding = hn::Set(d32, 1 << (kSecondPassShift - 1));
    const auto zero = hn::Zero(d16);
    // (w[k], w[k + 1]) as one 32-bit lane, w[taps] taken as 0.
    auto weightPair = [&](int r, std::int32_t k) {
        const bool pair = k + 1 < taps;
        const std::uint32_t both = std::uint32_t(std::uint16_t(weights[r][k])) |
                                   (std::uint32_t(std::uint16_t(pair ? weights[r][k + 1] : 0)) << 16);
        return hn::BitCast(d16, hn::Set(d32, std::int32_t(both)));
    };
    std::int64_t i = 0;
    for (; i + lanes <= count; i += lanes) {
        hn::Vec<decltype(d32)> lower0[kRows], lower1[kRows], upper0[kRows], upper1[kRows];
        for (int r = 0; r < kRows; ++r) lower0[r] = lower1[r] = upper0[r] = upper1[r] = hn::Zero(d32);
        for (std::int32_t k = 0; k < taps; k += 2) {
            const auto a = hn::LoadU(d16, rows[k] + i);
            const auto b = k + 1 < taps ? hn::LoadU(d16, rows[k + 1] + i) : zero;
            const auto low = hn::InterleaveLower(d16, a, b);
            const auto high = hn::InterleaveUpper(d16, a, b);
            for (int r = 0; r < kRows; ++r) {
                const auto w = weightPair(r, k);
                lower0[r] = hn::ReorderWidenMulAccumulate(d32, low, w, lower0[r], lower1[r]);
                upper0[r] = hn::ReorderWidenMulAccumulate(d32, high, w, upper0[r], upper1[r]);
            }
        }
        // The interleaves and the pack work within 16-byte blocks alike, so
        // the packed values come out in order.
        for (int r = 0; r < kRows; ++r) {
            const auto lower =
                hn::ShiftRight<kSecondPassShift>(hn::Add(hn::RearrangeToOddPlusEven(lower0[r], lower1[r]), rounding));
            const auto upper =
                hn::ShiftRight<kSecondPassShift>(hn::Add(hn::RearrangeToOddPlusEven(upper0[r], upper1[r]), rounding));
            hn::StoreU(hn::DemoteTo(d8, hn::ReorderDemote2To(d16, lower, upper)), d8, targets[r] + i);
        }
    }
    for (int r = 0; r < kRows; ++r) SmoothVerticalPlain(rows, weights[r], taps, i, count, targets[r]);
}

void VerticalRowsSimd(const std::int16_t* const* rows, const std::int16_t* const* weights, std::int32_t taps,
                      int targetRows, std::int64_t count, std::uint8_t* const* targets) {
    if (targetRows == 2) {
        VerticalRowsFor<2>(rows, weights, taps, count, targets);
    } else {
        VerticalRowsFor<1>(rows, weights, taps, count, targets);
    }
}

// One, two or four channels: a target pixel's taps go in blocks of eight
// samples (8 / channels taps), one 16-byte load each. One byte shuffle makes
// the four pairs of a block (two taps of one channel each, SmoothBlockPick)
// and one multiply-add of pairs adds them to four sums, which fold into the
// channels' totals; one channel takes four pixels at once, their sums folded
// together by interleaving.
template <int Channels>
struct BlockPicks {
    std::uint8_t bytes[16] = {};   // from eight bytes: each widened to 16 bits
    std::uint8_t values[16] = {};  // from eight 16-bit values
    constexpr BlockPicks() {
        for (int lane = 0; lane < 8; ++lane) {
            const int sample = SmoothBlockPick(Channels, lane);
            bytes[2 * lane] = std::uint8_t(sample);
            bytes[2 * lane + 1] = 0x80;
            values[2 * lane] = std::uint8_t(2 * sample);
            values[2 * lane + 1] = std::uint8_t(2 * sample + 1);
        }
    }
};
template <int Channels>
constexpr BlockPicks<Channels> kBlockPicks{};

// The four pair sums of one target pixel whose taps start at `taps`.
template <class In, class VPicks>
hn::Vec<hn::Full128<std::int32_t> > BlockSums(const In* taps, const std::int16_t* w, std::int32_t blocks,
                                              VPicks picks) {
    const hn::Full128<std::uint8_t> q8;
    const hn::Full128<std::int16_t> q16;
    const hn::Full128<std::int32_t> q32;
    auto sum0 = hn::Zero(q32), sum1 = hn::Zero(q32);
    for (std::int32_t b = 0; b < blocks; ++b) {
        hn::Vec<decltype(q8)> window;
        if constexpr (sizeof(In) == 1) {
            window = hn::LoadU(q8, taps + 8 * b);
        } else {
            window = hn::BitCast(q8, hn::LoadU(q16, taps + 8 * b));
        }
        const auto pairs = hn::BitCast(q16, hn::TableLookupBytesOr0(window, picks));
        sum0 = hn::ReorderWidenMulAccumulate(q32, pairs, hn::LoadU(q16, w + 8 * b), sum0, sum1);
    }
    return hn::RearrangeToOddPlusEven(sum0, sum1);
}

// Target pixels 0 .. end - 1 of one row: In bytes and Out 16-bit values
// (the first pass), or In values and Out bytes (the second).
template <int Channels, class In, class Out>
void HorizontalBlocks(const SmoothRowPlan& plan, const In* row, Out* out, std::int32_t end) {
    constexpr int kShift = sizeof(Out) == 1 ? kSecondPassShift : kFirstPassShift;
    const hn::Full128<std::uint8_t> q8;
    const hn::Full128<std::int32_t> q32;
    const hn::Rebind<Out, decltype(q32)> narrow;
    const auto picks = hn::LoadU(q8, sizeof(In) == 1 ? kBlockPicks<Channels>.bytes : kBlockPicks<Channels>.values);
    const auto rounding = hn::Set(q32, 1 << (kShift - 1));
    const std::int32_t blocks = plan.blocks;
    const std::int64_t* start = plan.start.data();
    const std::int16_t* weights = plan.groupWeights.data();
    auto sums = [&](std::int32_t x) {
        return BlockSums(row + start[x], weights + std::size_t(x) * std::size_t(blocks) * 8, blocks, picks);
    };
    // Four 16-bit values or bytes; those past the pixel's channels are
    // overwritten by the next pixel (rows have room after their last).
    auto store = [&](hn::Vec<decltype(q32)> sum, Out* to) {
        hn::StoreU(hn::DemoteTo(narrow, hn::ShiftRight<kShift>(hn::Add(sum, rounding))), narrow, to);
    };
    std::int32_t x = 0;
    if constexpr (Channels == 1) {
        const hn::Repartition<std::int64_t, decltype(q32)> q64;
        for (; x + 4 <= end; x += 4) {
            const auto s0 = sums(x), s1 = sums(x + 1), s2 = sums(x + 2), s3 = sums(x + 3);
            // (s0[0] + s0[2], s1[0] + s1[2], s0[1] + s0[3], s1[1] + s1[3]), and so for s2, s3.
            const auto ab =
                hn::BitCast(q64, hn::Add(hn::InterleaveLower(q32, s0, s1), hn::InterleaveUpper(q32, s0, s1)));
            const auto cd =
                hn::BitCast(q64, hn::Add(hn::InterleaveLower(q32, s2, s3), hn::InterleaveUpper(q32, s2, s3)));
            const auto total = hn::Add(hn::BitCast(q32, hn::InterleaveLower(q64, ab, cd)),
                                       hn::BitCast(q32, hn::InterleaveUpper(q64, ab, cd)));
            store(total, out + x);
        }
    }
    for (; x < end; ++x) {
        auto sum = sums(x);
        if constexpr (Channels <= 2) sum = hn::Add(sum, hn::Shuffle1032(sum));
        if constexpr (Channels == 1) sum = hn::Add(sum, hn::Shuffle2301(sum));
        store(sum, out + Channels * std::size_t(x));
    }
}

// At most two groups per vector: each 16-byte load holds two groups.
void HorizontalRowSimd(const SmoothRowPlan& plan, const std::uint8_t* sourceRow, std::int16_t* out) {
    HorizontalRow(hn::CappedTag<std::uint8_t, 32>(), plan, sourceRow, out);
}

void HorizontalRowChannels(const SmoothRowPlan& plan, const std::uint8_t* sourceRow, std::int16_t* out) {
    switch (plan.channels) {
        case 1: HorizontalBlocks<1>(plan, sourceRow, out, plan.vectorEnd); break;
        case 2: HorizontalBlocks<2>(plan, sourceRow, out, plan.vectorEnd); break;
        default: HorizontalBlocks<4>(plan, sourceRow, out, plan.vectorEnd); break;
    }
    SmoothHorizontalPlain(plan, sourceRow, out, plan.vectorEnd);
}

// The vertical pass first: source bytes widened to 16 bits, then pairs of
// rows interleaved and multiplied-added as in VerticalRowsFor.
void VerticalBytesSimd(const std::uint8_t* const* rows, const std::int16_t* weights, std::int32_t taps,
                       std::int64_t count, std::int16_t* out) {
    const hn::ScalableTag<std::int16_t> d16;
    const hn::Repartition<std::int32_t, decltype(d16)> d32;
    const hn::Rebind<std::uint8_t, decltype(d16)> d8;
    const std::int64_t lanes = std::int64_t(hn::Lanes(d16));
    const auto rounding = hn::Set(d32, 1 << (kFirstPassShift - 1));
    const auto zero = hn::Zero(d16);
    std::int64_t i = 0;
    for (; i + lanes <= count; i += lanes) {
        auto lower0 = hn::Zero(d32), lower1 = hn::Zero(d32), upper0 = hn::Zero(d32), upper1 = hn::Zero(d32);
        for (std::int32_t k = 0; k < taps; k += 2) {
            const bool pair = k + 1 < taps;
            const auto a =
                hn::BitCast(d16, hn::PromoteTo(hn::Rebind<std::uint16_t, decltype(d8)>(), hn::LoadU(d8, rows[k] + i)));
            const auto b = pair ? hn::BitCast(d16, hn::PromoteTo(hn::Rebind<std::uint16_t, decltype(d8)>(),
                                                                 hn::LoadU(d8, rows[k + 1] + i)))
                                : zero;
            const std::uint32_t both = std::uint32_t(std::uint16_t(weights[k])) |
                                       (std::uint32_t(std::uint16_t(pair ? weights[k + 1] : 0)) << 16);
            const auto w = hn::BitCast(d16, hn::Set(d32, std::int32_t(both)));
            lower0 = hn::ReorderWidenMulAccumulate(d32, hn::InterleaveLower(d16, a, b), w, lower0, lower1);
            upper0 = hn::ReorderWidenMulAccumulate(d32, hn::InterleaveUpper(d16, a, b), w, upper0, upper1);
        }
        const auto lower =
            hn::ShiftRight<kFirstPassShift>(hn::Add(hn::RearrangeToOddPlusEven(lower0, lower1), rounding));
        const auto upper =
            hn::ShiftRight<kFirstPassShift>(hn::Add(hn::RearrangeToOddPlusEven(upper0, upper1), rounding));
        hn::StoreU(hn::ReorderDemote2To(d16, lower, upper), d16, out + i);
    }
    SmoothVerticalBytesPlain(rows, weights, taps, i, count, out);
}

// Which bytes of eight 16-bit values make the pairs of one group: values 0
// and 3 (blue), 1 and 4 (green), 2 and 5 (red).
// clang-format off
alignas(16) constexpr std::uint8_t kValuePicks[16] = {
    0, 1, 6, 7, 2, 3, 8, 9, 4, 5, 10, 11, 0x80, 0x80, 0x80, 0x80};
// clang-format on

// The horizontal pass second, on 16-bit values: each 16-byte block takes one
// group of two taps from its own load.
template <class D16>
void HorizontalValuesFor(D16 d16, const SmoothRowPlan& plan, const std::int16_t* values, std::uint8_t* out) {
    const hn::Repartition<std::int32_t, D16> d32;
    const hn::Repartition<std::uint8_t, D16> d8;
    constexpr std::int32_t kGroupsPerVector = std::int32_t(hn::MaxLanes(d16) / 8);
    const hn::Full128<std::int16_t> q16;
    const hn::Full128<std::uint8_t> q8;
    const hn::Full128<std::int32_t> q32;
    const hn::Rebind<std::uint8_t, decltype(q32)> b8;
    const auto singlePicks = hn::LoadU(q8, kValuePicks);
    const auto rounding = hn::Set(q32, 1 << (kSecondPassShift - 1));
    const std::int32_t groups = plan.groups;
    const std::int64_t* start = plan.start.data();
    const std::int16_t* weights = plan.groupWeights.data();
    const std::int32_t end = plan.valueVectorEnd;
    for (std::int32_t x = 0; x < end; ++x) {
        const std::int16_t* taps = values + start[x];
        const std::int16_t* w = weights + std::size_t(x) * std::size_t(groups) * 8;
        hn::Vec<decltype(q32)> sum = hn::Zero(q32);
        std::int32_t g = 0;
        if constexpr (kGroupsPerVector == 2) {
            const auto picks = hn::Combine(d8, singlePicks, singlePicks);
            auto sum0 = hn::Zero(d32), sum1 = hn::Zero(d32);
            for (; g + 2 <= groups; g += 2) {
                const auto window = hn::Combine(d16, hn::LoadU(q16, taps + 6 * g + 6), hn::LoadU(q16, taps + 6 * g));
                const auto pairs = hn::BitCast(d16, hn::TableLookupBytesOr0(hn::BitCast(d8, window), picks));
                sum0 = hn::ReorderWidenMulAccumulate(d32, pairs, hn::LoadU(d16, w + 8 * g), sum0, sum1);
            }
            const auto both = hn::RearrangeToOddPlusEven(sum0, sum1);
            sum = hn::Add(hn::LowerHalf(q32, both), hn::UpperHalf(q32, both));
        }
        (void)d16;
        for (; g < groups; ++g) {
            const auto window = hn::BitCast(q8, hn::LoadU(q16, taps + 6 * g));
            const auto pairs = hn::BitCast(q16, hn::TableLookupBytesOr0(window, singlePicks));
            auto last1 = hn::Zero(q32);
            const auto last0 =
                hn::ReorderWidenMulAccumulate(q32, pairs, hn::LoadU(q16, w + 8 * g), hn::Zero(q32), last1);
            sum = hn::Add(sum, hn::RearrangeToOddPlusEven(last0, last1));
        }
        // Blue, green, red and a 0 that the next pixel overwrites (out has room after its last byte).
        const auto bytes = hn::ShiftRight<kSecondPassShift>(hn::Add(sum, rounding));
        hn::StoreU(hn::DemoteTo(b8, bytes), b8, out + 3 * std::size_t(x));
    }
    SmoothHorizontalValuesPlain(plan, values, out, end);
}

void HorizontalValuesSimd(const SmoothRowPlan& plan, const std::int16_t* values, std::uint8_t* out) {
    HorizontalValuesFor(hn::CappedTag<std::int16_t, 16>(), plan, values, out);
}

void HorizontalValuesChannels(const SmoothRowPlan& plan, const std::int16_t* values, std::uint8_t* out) {
    switch (plan.channels) {
        case 1: HorizontalBlocks<1>(plan, values, out, plan.valueVectorEnd); break;
        case 2: HorizontalBlocks<2>(plan, values, out, plan.valueVectorEnd); break;
        default: HorizontalBlocks<4>(plan, values, out, plan.valueVectorEnd); break;
    }
    SmoothHorizontalValuesPlain(plan, values, out, plan.valueVectorEnd);
}

#endif  // HWY_TARGET == HWY_SCALAR

SmoothKernels KernelsForThisTarget() {
    return SmoothKernels{&HorizontalRowSimd,    &VerticalRowsSimd,      &VerticalBytesSimd,
                         &HorizontalValuesSimd, &HorizontalRowChannels, &HorizontalValuesChannels};
}

}  // namespace HWY_NAMESPACE
}  // namespace imgscale_smooth
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

namespace imgscale_smooth {
HWY_EXPORT(KernelsForThisTarget);
}

SmoothKernels ChosenSmoothKernels(int channels) {
    SmoothKernels kernels = HWY_DYNAMIC_DISPATCH(imgscale_smooth::KernelsForThisTarget)();
    if (channels != 3) {
        kernels.horizontalRow = kernels.horizontalRowChannels;
        kernels.horizontalValues = kernels.horizontalValuesChannels;
    }
    return kernels;
}

#endif  // HWY_ONCE
