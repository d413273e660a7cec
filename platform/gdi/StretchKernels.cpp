// The halftone row kernels, compiled once per instruction set by Highway.
//
// The weighted kernels work in 32-bit lanes: pixel bytes (or intermediate
// values) are widened, multiplied by their weight and summed exactly, then
// shifted with rounding; the two-tap column pass gets its byte pairs from
// shuffles and sums them with a pairwise multiply-add. The box kernels add
// bytes in 16-bit lanes. The tails that do not fill a vector use the same
// formula in plain C++, so no kernel writes past its outputs, and reads past
// its inputs only where its contract says so (gather and window over-reads).
#undef HWY_TARGET_INCLUDE
// foreach_target.h includes this path again for each instruction set being built, so the string
// must name this very file. It has to change along with the file if that is moved or renamed, and
// the #undef above lets a repeated inclusion define it afresh.
#define HWY_TARGET_INCLUDE "platform/gdi/StretchKernels.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep

#include "hwy/highway.h"
#include "platform/gdi/StretchKernels.h"

// From here to HWY_AFTER_NAMESPACE the code is compiled with the current target's instructions
// enabled. HWY_NAMESPACE gives each pass its own namespace, so the copies of a kernel do not clash
// at link time.
HWY_BEFORE_NAMESPACE();
namespace platform {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Half of the divisor 2^shift: added before a right shift, it rounds to nearest with halves going
// up.
constexpr std::int32_t kIntermediateRound = 1 << (kIntermediateShift - 1);
constexpr std::int32_t kFinalRound = 1 << (kFinalShift - 1);

// Gives the plain C++ tails the same saturation as DemoteTo in the vector loops (-3 becomes 0, 300
// becomes 255), so a pixel's bytes do not depend on which loop handled it.
std::uint8_t ClampToByte(std::int32_t v) { return std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// Output i is the weighted sum of rows[k][i] over the taps, kept at intermediate precision. The
// tap loop is the inner one, so a vector's sum stays in a register and is stored once. With
// non-negative weights summing to kWeightOne, the products add up to at most 255 * 16384 =
// 4,177,920, well inside a 32-bit lane.
void VerticalFromBytes(const std::uint8_t* const* rows, const std::int32_t* weights, int taps, std::size_t count,
                       std::int32_t* out) {
    const hn::ScalableTag<std::int32_t> d32;
    // As many lanes as d32 but one byte each, so a load takes exactly `lanes` bytes and never runs
    // past `count`.
    const hn::Rebind<std::uint8_t, decltype(d32)> d8;
    const std::size_t lanes = hn::Lanes(d32);
    std::size_t i = 0;
    for (; i + lanes <= count; i += lanes) {
        auto sum = hn::Set(d32, kIntermediateRound);
        for (int k = 0; k < taps; ++k) {
            const auto pixels = hn::PromoteTo(d32, hn::LoadU(d8, rows[k] + i));
            sum = hn::Add(sum, hn::Mul(pixels, hn::Set(d32, weights[k])));
        }
        hn::StoreU(hn::ShiftRight<kIntermediateShift>(sum), d32, out + i);
    }
    for (; i < count; ++i) {
        std::int32_t sum = kIntermediateRound;
        for (int k = 0; k < taps; ++k) sum += weights[k] * rows[k][i];
        out[i] = sum >> kIntermediateShift;
    }
}

// Column pass over rows that already hold intermediate values. It applies the final shift and
// narrows to bytes, so it belongs after a row pass that wrote 32-bit values.
void VerticalToBytes(const std::int32_t* const* rows, const std::int32_t* weights, int taps, std::size_t count,
                     std::uint8_t* out) {
    const hn::ScalableTag<std::int32_t> d32;
    const hn::Rebind<std::uint8_t, decltype(d32)> d8;
    const std::size_t lanes = hn::Lanes(d32);
    std::size_t i = 0;
    for (; i + lanes <= count; i += lanes) {
        auto sum = hn::Set(d32, kFinalRound);
        for (int k = 0; k < taps; ++k) {
            sum = hn::Add(sum, hn::Mul(hn::LoadU(d32, rows[k] + i), hn::Set(d32, weights[k])));
        }
        // DemoteTo saturates to 0..255 while narrowing; the tail does the same through
        // ClampToByte.
        hn::StoreU(hn::DemoteTo(d8, hn::ShiftRight<kFinalShift>(sum)), d8, out + i);
    }
    for (; i < count; ++i) {
        std::int32_t sum = kFinalRound;
        for (int k = 0; k < taps; ++k) sum += weights[k] * rows[k][i];
        out[i] = ClampToByte(sum >> kFinalShift);
    }
}

// `count` is in output bytes, not pixels, since each channel has its own entry in `offsets`.
// Weights are stored tap by tap (weights[t * count + i]), unlike the pixel by pixel order of
// AxisWeights, so that one load fetches the same tap for neighbouring outputs. With offsets[i] = 6
// and two taps, output i reads src[6] and src[9].
void HorizontalFromBytes(const std::uint8_t* src, const std::int32_t* offsets, const std::int32_t* weights, int taps,
                         std::size_t count, std::int32_t* out) {
    const hn::ScalableTag<std::int32_t> d32;
    const std::size_t lanes = hn::Lanes(d32);
    // A 32-bit gather at a byte offset brings the wanted byte in the low 8 bits.
    const auto* base = reinterpret_cast<const std::int32_t*>(src);
    // The gather also brings in the three bytes after the wanted one, and the mask drops them.
    // Those bytes must still be readable, so the input needs three more bytes after the last tap
    // of an output handled by the vector loop.
    const auto lowByte = hn::Set(d32, 0xFF);
    // Pixels are three bytes apart, so stepping by 3 stays on the same colour channel of the next
    // source pixel.
    const auto nextTap = hn::Set(d32, 3);
    std::size_t i = 0;
    for (; i + lanes <= count; i += lanes) {
        auto sum = hn::Set(d32, kIntermediateRound);
        auto offset = hn::LoadU(d32, offsets + i);
        for (int t = 0; t < taps; ++t) {
            const auto pixels = hn::And(hn::GatherOffset(d32, base, offset), lowByte);
            sum = hn::Add(sum, hn::Mul(pixels, hn::LoadU(d32, weights + std::size_t(t) * count + i)));
            offset = hn::Add(offset, nextTap);
        }
        hn::StoreU(hn::ShiftRight<kIntermediateShift>(sum), d32, out + i);
    }
    for (; i < count; ++i) {
        std::int32_t sum = kIntermediateRound;
        for (int t = 0; t < taps; ++t) sum += weights[std::size_t(t) * count + i] * src[offsets[i] + 3 * t];
        out[i] = sum >> kIntermediateShift;
    }
}

// Here `offsets` counts 32-bit elements, not bytes, hence GatherIndex in place of GatherOffset. A
// value fills its lane, so no mask is needed and nothing beyond the wanted element is read.
void HorizontalToBytes(const std::int32_t* src, const std::int32_t* offsets, const std::int32_t* weights, int taps,
                       std::size_t count, std::uint8_t* out) {
    const hn::ScalableTag<std::int32_t> d32;
    const hn::Rebind<std::uint8_t, decltype(d32)> d8;
    const std::size_t lanes = hn::Lanes(d32);
    const auto nextTap = hn::Set(d32, 3);
    std::size_t i = 0;
    for (; i + lanes <= count; i += lanes) {
        auto sum = hn::Set(d32, kFinalRound);
        auto index = hn::LoadU(d32, offsets + i);
        for (int t = 0; t < taps; ++t) {
            const auto values = hn::GatherIndex(d32, src, index);
            sum = hn::Add(sum, hn::Mul(values, hn::LoadU(d32, weights + std::size_t(t) * count + i)));
            index = hn::Add(index, nextTap);
        }
        hn::StoreU(hn::DemoteTo(d8, hn::ShiftRight<kFinalShift>(sum)), d8, out + i);
    }
    for (; i < count; ++i) {
        std::int32_t sum = kFinalRound;
        for (int t = 0; t < taps; ++t) sum += weights[std::size_t(t) * count + i] * src[offsets[i] + 3 * t];
        out[i] = ClampToByte(sum >> kFinalShift);
    }
}

// One group in plain C++ (the scalar target and the odd group on wide targets).
void PairsGroup(const std::uint8_t* window, const std::uint8_t* shuffle, const std::int16_t* weights,
                std::int32_t* out) {
    // An index with its high bit set yields zero, as TableLookupBytesOr0 does. Other indices must
    // be 0..15 to stay within the 16-byte window.
    auto byte = [&](std::uint8_t index) { return (index & 0x80) ? 0 : std::int32_t(window[index]); };
    for (int m = 0; m < 4; ++m) {
        // Only shuffle bytes 4m and 4m + 2 are used here. In the vector version bytes 4m + 1 and
        // 4m + 3 become the high halves of the 16-bit lanes, so they must have the high bit set
        // for both versions to agree. Bytes 100 and 200 with weights 8192 each sum to 2,457,600,
        // which is 150 * 16384, before rounding and shifting.
        out[m] = (weights[2 * m] * byte(shuffle[4 * m]) + weights[2 * m + 1] * byte(shuffle[4 * m + 2]) +
                  kIntermediateRound) >>
                 kIntermediateShift;
    }
}

#if HWY_TARGET != HWY_SCALAR
// `groupsPerVector` 16-byte windows side by side in one vector of tag D8.
template <class D8>
hn::VFromD<D8> LoadWindows(D8 d8, const std::uint8_t* src, const std::int32_t* windowStart) {
#if HWY_CAP_GE256
    // Combine takes the upper half first, so window 0 lands in the low block and the outputs keep
    // group order.
    if constexpr (hn::MaxLanes(d8) == 32) {
        const hn::Full128<std::uint8_t> d128;
        return hn::Combine(d8, hn::LoadU(d128, src + windowStart[1]), hn::LoadU(d128, src + windowStart[0]));
    }
#endif
    return hn::LoadU(d8, src + windowStart[0]);
}

// Handles as many whole vectors of groups as fit and returns the number of groups done, so the
// caller can carry on from there with a narrower vector or plain code.
template <class D8>
std::size_t PairsWithTag(D8 d8, const std::uint8_t* src, const std::int32_t* windowStart, const std::uint8_t* shuffle,
                         const std::int16_t* weights, std::size_t groups, std::int32_t* out) {
    const hn::Repartition<std::int16_t, D8> d16;
    const hn::Repartition<std::int32_t, D8> d32;
    constexpr std::size_t kGroups = hn::MaxLanes(d8) / 16;
    const auto round = hn::Set(d32, kIntermediateRound);
    std::size_t g = 0;
    for (; g + kGroups <= groups; g += kGroups) {
        const auto window = LoadWindows(d8, src, windowStart + g);
        // The lookup works within 16-byte blocks, so shuffle indices count from the start of their
        // own group's window, not from `src`.
        const auto pairs = hn::BitCast(d16, hn::TableLookupBytesOr0(window, hn::LoadU(d8, shuffle + 16 * g)));
        auto odd = hn::Zero(d32);
        // How the products are split between `even` and `odd` differs between targets; only the
        // combination made by RearrangeToOddPlusEven is the sum of each adjacent pair in lane
        // order. `odd` is also an input, so it has to start at zero.
        const auto even =
            hn::ReorderWidenMulAccumulate(d32, pairs, hn::LoadU(d16, weights + 8 * g), hn::Zero(d32), odd);
        const auto sum = hn::Add(hn::RearrangeToOddPlusEven(even, odd), round);
        hn::StoreU(hn::ShiftRight<kIntermediateShift>(sum), d32, out + 4 * g);
    }
    return g;
}
#endif

// Works from the widest vector down: with 256-bit vectors, five groups are done as two pairs and
// then one 128-bit group. A group reads a full 16-byte window, uses 16 shuffle bytes and 8
// weights, and writes 4 values.
void HorizontalPairsFromBytes(const std::uint8_t* src, const std::int32_t* windowStart, const std::uint8_t* shuffle,
                              const std::int16_t* weights, std::size_t groups, std::int32_t* out) {
    std::size_t g = 0;
#if HWY_TARGET != HWY_SCALAR
#if HWY_CAP_GE256
    g = PairsWithTag(hn::Full256<std::uint8_t>(), src, windowStart, shuffle, weights, groups, out);
#endif
    // The per-group arrays advance by the groups already done, but `src` does not, because the
    // entries of windowStart are offsets from its beginning.
    g += PairsWithTag(hn::Full128<std::uint8_t>(), src, windowStart + g, shuffle + 16 * g, weights + 8 * g, groups - g,
                      out + 4 * g);
#endif
    for (; g < groups; ++g) PairsGroup(src + windowStart[g], shuffle + 16 * g, weights + 8 * g, out + 4 * g);
}

// Adds `count` rows byte by byte, and with ahead > 0 also the byte `ahead` places further on,
// which needs n + ahead readable bytes per row. The 16-bit sums hold at most 257 bytes of 255 (257
// * 255 = 65,535), so the limit is 257 rows, or 128 when `ahead` is used.
void SumRows(const std::uint8_t* const* rows, int count, std::size_t n, std::size_t ahead, std::uint16_t* out) {
    const hn::ScalableTag<std::uint16_t> d16;
    const hn::Rebind<std::uint8_t, decltype(d16)> d8;
    const std::size_t lanes = hn::Lanes(d16);
    std::size_t i = 0;
    if (ahead > 0) {
        for (; i + lanes <= n; i += lanes) {
            auto sum = hn::Zero(d16);
            for (int k = 0; k < count; ++k) {
                sum = hn::Add(sum, hn::Add(hn::PromoteTo(d16, hn::LoadU(d8, rows[k] + i)),
                                           hn::PromoteTo(d16, hn::LoadU(d8, rows[k] + i + ahead))));
            }
            hn::StoreU(sum, d16, out + i);
        }
    } else {
        for (; i + lanes <= n; i += lanes) {
            // Starting from the first row saves one addition, but means `count` must be at least
            // 1.
            auto sum = hn::PromoteTo(d16, hn::LoadU(d8, rows[0] + i));
            for (int k = 1; k < count; ++k) sum = hn::Add(sum, hn::PromoteTo(d16, hn::LoadU(d8, rows[k] + i)));
            hn::StoreU(sum, d16, out + i);
        }
    }
    for (; i < n; ++i) {
        std::uint16_t sum = 0;
        for (int k = 0; k < count; ++k) sum = std::uint16_t(sum + rows[k][i] + (ahead > 0 ? rows[k][i + ahead] : 0));
        out[i] = sum;
    }
}

// Sums and rounds in one pass, without a 16-bit buffer. For a mean, 2^shift must equal the number
// of bytes added, and `shift` must be at least 1. Two rows with ahead = 3 and shift = 2 turn 10,
// 11, 12, 13 into (46 + 2) >> 2 = 12.
void SumRowsToBytes(const std::uint8_t* const* rows, int count, std::size_t n, std::size_t ahead, int shift,
                    std::uint8_t* out) {
    const hn::ScalableTag<std::uint16_t> d16;
    const hn::RebindToSigned<decltype(d16)> di16;
    const hn::Rebind<std::uint8_t, decltype(d16)> d8;
    const std::size_t lanes = hn::Lanes(d16);
    const std::uint16_t half = std::uint16_t(1u << (shift - 1));
    std::size_t i = 0;
    for (; i + lanes <= n; i += lanes) {
        auto sum = hn::Set(d16, half);
        for (int k = 0; k < count; ++k) {
            sum = hn::Add(sum, hn::PromoteTo(d16, hn::LoadU(d8, rows[k] + i)));
            if (ahead > 0) sum = hn::Add(sum, hn::PromoteTo(d16, hn::LoadU(d8, rows[k] + i + ahead)));
        }
        // The narrowing takes signed lanes. After a shift of at least 1 the top bit is clear, so
        // reinterpreting the lanes as signed keeps their values.
        hn::StoreU(hn::DemoteTo(d8, hn::BitCast(di16, hn::ShiftRightSame(sum, shift))), d8, out + i);  // <= 255
    }
    for (; i < n; ++i) {
        unsigned sum = half;
        for (int k = 0; k < count; ++k) sum += rows[k][i] + (ahead > 0 ? rows[k][i + ahead] : 0);
        out[i] = std::uint8_t(sum >> shift);
    }
}

#if HWY_TARGET != HWY_SCALAR
// Each 16-byte block of a vector holds one group: two output pixels made
// from four neighbouring input pixels (12 bytes). The two shuffles take the
// first and the second pixel of each pair into 16-bit lanes 0-5, so one add
// sums the pairs with no pixel picking afterwards.
template <class D8>
std::size_t BoxPairsWithTag(D8 d8, const std::uint8_t* const* rows, int count, std::size_t pixels, int shift,
                            std::uint8_t* out) {
    const hn::Repartition<std::uint16_t, D8> d16;
    const hn::RebindToSigned<decltype(d16)> di16;
    const hn::Rebind<std::uint8_t, decltype(d16)> dPacked;  // one byte per 16-bit lane
    constexpr std::size_t kGroups = hn::MaxLanes(d8) / 16;
    constexpr std::uint8_t Z = 0x80;
    alignas(16) static constexpr std::uint8_t kFirst[16] = {0, Z, 1, Z, 2, Z, 6, Z, 7, Z, 8, Z, Z, Z, Z, Z};
    alignas(16) static constexpr std::uint8_t kSecond[16] = {3, Z, 4, Z, 5, Z, 9, Z, 10, Z, 11, Z, Z, Z, Z, Z};
    const auto first = hn::LoadDup128(d8, kFirst);
    const auto second = hn::LoadDup128(d8, kSecond);
    const auto round = hn::Set(d16, std::uint16_t(1u << (shift - 1)));
    std::size_t j = 0;
    // Each block's 16-byte window must end inside the 6 x pixels input bytes,
    // and each store of MaxLanes(dPacked) bytes inside the 3 x pixels output bytes.
    constexpr std::size_t kStep = 2 * kGroups;
    // A step reads 6 * kStep + 4 bytes although it uses only 6 * kStep, because the last window is
    // 16 bytes with 12 in use. With 128-bit vectors, three output pixels allow one step (16 <= 18
    // bytes read, 8 <= 9 written); two do not, and go to the plain loop.
    while (6 * (j + kStep) + 4 <= 6 * pixels && 3 * j + hn::MaxLanes(dPacked) <= 3 * pixels) {
        auto sum = round;
        for (int k = 0; k < count; ++k) {
            const std::uint8_t* p = rows[k] + 6 * j;
            hn::VFromD<D8> window;
#if HWY_CAP_GE256
            if constexpr (kGroups == 2) {
                const hn::Full128<std::uint8_t> d128;
                window = hn::Combine(d8, hn::LoadU(d128, p + 12), hn::LoadU(d128, p));
            } else
#endif
            {
                window = hn::LoadU(d8, p);
            }
            sum = hn::Add(sum, hn::BitCast(d16, hn::TableLookupBytesOr0(window, first)));
            sum = hn::Add(sum, hn::BitCast(d16, hn::TableLookupBytesOr0(window, second)));
        }
        // Lanes 6 and 7 of each block are zero; packing keeps blocks in order.
        const auto packed = hn::DemoteTo(dPacked, hn::BitCast(di16, hn::ShiftRightSame(sum, shift)));
        if constexpr (kGroups == 2) {
            // [o0..o5, 0, 0, o6..o11, 0, 0] -> [o0..o11, ...]
            alignas(16) static constexpr std::uint8_t kJoin[16] = {0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, Z, Z, Z, Z};
            // Twelve of the 16 stored bytes are results. The four zeros after them fall on later
            // output pixels, which are written afterwards, so the steps must run in ascending
            // order.
            hn::StoreU(hn::TableLookupBytesOr0(packed, hn::Load(dPacked, kJoin)), dPacked, out + 3 * j);
        } else {
            // Six result bytes and two zeros; the next step or the caller's tail overwrites the
            // zeros.
            hn::StoreU(packed, dPacked, out + 3 * j);
        }
        j += kStep;
    }
    return j;
}
#endif

// Each output pixel combines two neighbouring input pixels from `count` rows, so the result is
// their mean when 2^shift = 2 * count. With one row and shift = 1, channel values 10 and 13 give
// (1 + 10 + 13) >> 1 = 12.
void BoxPairsToBytes(const std::uint8_t* const* rows, int count, std::size_t pixels, int shift, std::uint8_t* out) {
    std::size_t j = 0;
#if HWY_TARGET != HWY_SCALAR
#if HWY_CAP_GE256
    j = BoxPairsWithTag(hn::Full256<std::uint8_t>(), rows, count, pixels, shift, out);
#else
    j = BoxPairsWithTag(hn::Full128<std::uint8_t>(), rows, count, pixels, shift, out);
#endif
#endif
    const unsigned half = 1u << (shift - 1);
    for (; j < pixels; ++j) {
        for (std::size_t c = 0; c < 3; ++c) {
            unsigned sum = half;
            for (int k = 0; k < count; ++k) sum += rows[k][6 * j + c] + rows[k][6 * j + 3 + c];
            out[3 * j + c] = std::uint8_t(sum >> shift);
        }
    }
}

// Reads n + distance entries and changes the first n. Calls can be chained: distance 3 and then 6
// leaves in values[0] the sum of the original entries 0, 3, 6 and 9, provided the first call
// reached entry 6. Sums wrap beyond 65,535.
void AddAhead(std::uint16_t* values, std::size_t n, std::size_t distance) {
    const hn::ScalableTag<std::uint16_t> d16;
    const std::size_t lanes = hn::Lanes(d16);
    std::size_t i = 0;
    // Forward and in place: each step loads both operands before storing, and
    // later steps only read entries at or above the ones not yet written.
    for (; i + lanes <= n; i += lanes) {
        hn::StoreU(hn::Add(hn::LoadU(d16, values + i), hn::LoadU(d16, values + i + distance)), d16, values + i);
    }
    for (; i < n; ++i) values[i] = std::uint16_t(values[i] + values[i + distance]);
}

// The vector loop adds `half` in 16 bits, so value + half must not exceed 65,535. A sum of 256
// bytes with shift = 8 fits: 65,280 + 128 = 65,408.
void RoundToBytes(const std::uint16_t* values, std::size_t n, int shift, std::uint8_t* out) {
    const hn::ScalableTag<std::uint16_t> d16;
    const hn::RebindToSigned<decltype(d16)> di16;
    const hn::Rebind<std::uint8_t, decltype(d16)> d8;
    const std::size_t lanes = hn::Lanes(d16);
    const std::uint16_t half = std::uint16_t(1u << (shift - 1));
    const auto round = hn::Set(d16, half);
    std::size_t i = 0;
    for (; i + lanes <= n; i += lanes) {
        const auto v = hn::ShiftRightSame(hn::Add(hn::LoadU(d16, values + i), round), shift);
        hn::StoreU(hn::DemoteTo(d8, hn::BitCast(di16, v)), d8, out + i);  // v <= 255
    }
    for (; i < n; ++i) out[i] = std::uint8_t((values[i] + half) >> shift);
}

// `pixelStep` is in bytes: 12 keeps every fourth pixel of a 3-byte row.
void PickPixels(const std::uint8_t* in, std::size_t pixels, std::size_t pixelStep, std::uint8_t* out) {
    // Used for reductions by 4 and more across, where few pixels are kept.
    for (std::size_t j = 0; j < pixels; ++j) {
        for (std::size_t c = 0; c < 3; ++c) out[3 * j + c] = in[pixelStep * j + c];
    }
}

// The initialisers are positional, so their order must match the members of StretchKernels.
StretchKernels KernelsForThisTarget() {
    return StretchKernels{
        &VerticalFromBytes, &VerticalToBytes, &HorizontalFromBytes, &HorizontalToBytes, &HorizontalPairsFromBytes,
        &SumRows,           &SumRowsToBytes,  &BoxPairsToBytes,     &AddAhead,          &RoundToBytes,
        &PickPixels};
}

std::int64_t ThisTarget() { return HWY_TARGET; }

}  // namespace HWY_NAMESPACE
}  // namespace platform
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace platform {

// This part is compiled in one pass only. HWY_EXPORT builds the table of per-target versions that
// the dispatch below selects from.
HWY_EXPORT(KernelsForThisTarget);
HWY_EXPORT(ThisTarget);

// Returns a whole set of kernels from one target, so the choice by CPU is made once here and not
// again at each kernel call.
StretchKernels ChosenStretchKernels() { return HWY_DYNAMIC_DISPATCH(KernelsForThisTarget)(); }
// Goes through the same dispatch as the kernels, so it reports the target they are chosen from.
std::int64_t ChosenStretchTarget() { return HWY_DYNAMIC_DISPATCH(ThisTarget)(); }

}  // namespace platform
#endif  // HWY_ONCE
