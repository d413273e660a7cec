// UnpremultiplyRow, compiled once per SIMD target by Highway's foreach_target.
#include "resize/AlphaKernels.h"

#include <array>

#include "resize/ChannelResize.h"

// clang-format off
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "resize/AlphaKernels.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"
// clang-format on

HWY_BEFORE_NAMESPACE();
namespace imgscale_alpha {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// The plain loop: the vector path's tail, and all of the scalar target.
void PlainRow(std::uint8_t* pixel, std::int32_t width, int channels) {
    for (std::int32_t x = 0; x < width; ++x, pixel += channels) {
        const unsigned alpha = pixel[channels - 1];
        for (int c = 0; c < channels - 1; ++c) pixel[c] = ImageResize::Unpremultiply(pixel[c], alpha);
    }
}

#if HWY_TARGET == HWY_SCALAR

void RowSimd(std::uint8_t* row, std::int32_t width, int channels) { PlainRow(row, width, channels); }

#else

// Lane i takes the alpha of its pixel, lane i | (channels - 1).
template <int Channels>
struct AlphaLanes {
    std::int32_t index[64] = {};
    constexpr AlphaLanes() {
        for (int i = 0; i < 64; ++i) index[i] = i | (Channels - 1);
    }
};
template <int Channels>
constexpr AlphaLanes<Channels> kAlphaLanes{};

template <int Channels>
void RowFor(std::uint8_t* row, std::int32_t width) {
    const hn::ScalableTag<std::int32_t> d32;
    const hn::Rebind<float, decltype(d32)> df;
    const hn::Rebind<std::uint8_t, decltype(d32)> d8;
    const std::int64_t lanes = std::int64_t(hn::Lanes(d32));
    const auto indices = hn::SetTableIndices(d32, kAlphaLanes<Channels>.index);
    const auto iota = hn::Iota(d32, 0);
    const auto alphaLane = hn::Eq(hn::And(iota, hn::Set(d32, Channels - 1)), hn::Set(d32, Channels - 1));
    const auto zero = hn::Zero(d32);
    const auto most = hn::Set(d32, 255);
    const std::int64_t bytes = std::int64_t(width) * Channels;
    std::int64_t i = 0;
    // Lanes are a multiple of the channels (4 at least), so every vector holds whole pixels.
    for (; i + lanes <= bytes; i += lanes) {
        const auto v = hn::PromoteTo(d32, hn::LoadU(d8, row + i));
        const auto alpha = hn::TableLookupLanes(v, indices);
        const auto numerator = hn::ConvertTo(df, hn::Add(hn::Mul(v, hn::Set(d32, 510)), alpha));
        const auto denominator = hn::ConvertTo(df, hn::Add(alpha, alpha));
        // Where alpha is 0 the quotient is meaningless and replaced by 0.
        const auto safe = hn::IfThenElse(hn::RebindMask(df, hn::Eq(alpha, zero)), hn::Set(df, 1.0f), denominator);
        const auto quotient = hn::Min(hn::ConvertTo(d32, hn::Div(numerator, safe)), most);
        const auto colour = hn::IfThenElseZero(hn::Ne(alpha, zero), quotient);
        hn::StoreU(hn::DemoteTo(d8, hn::IfThenElse(alphaLane, v, colour)), d8, row + i);
    }
    PlainRow(row + i, std::int32_t((bytes - i) / Channels), Channels);
}

void RowSimd(std::uint8_t* row, std::int32_t width, int channels) {
    if (channels == 2) {
        RowFor<2>(row, width);
    } else {
        RowFor<4>(row, width);
    }
}

#endif  // HWY_TARGET == HWY_SCALAR

}  // namespace HWY_NAMESPACE
}  // namespace imgscale_alpha
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

namespace imgscale_alpha {
HWY_EXPORT(RowSimd);
}

void UnpremultiplyRow(std::uint8_t* row, std::int32_t width, int channels) {
    HWY_DYNAMIC_DISPATCH(imgscale_alpha::RowSimd)(row, width, channels);
}

#endif  // HWY_ONCE
