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

// Unpremultiply(p, a) in each 32-bit lane of samples p (0 .. 255) and
// alphas a: the quotient from the reciprocal of 2a (once per alpha), at most
// one off, then made exact with integers.
template <class D32, class V>
V DivideLanes(D32 d32, V p, V a) {
    const hn::Rebind<float, D32> df;
    const auto one = hn::Set(d32, 1);
    const auto divisor = hn::Max(hn::Add(a, a), one);  // 1 for a = 0, whose quotient is dropped
    const auto numerator = hn::Add(hn::Mul(p, hn::Set(d32, 510)), a);
    const auto reciprocal = hn::Div(hn::Set(df, 1.0f), hn::ConvertTo(df, divisor));
    const auto guess = hn::ConvertTo(d32, hn::Mul(hn::ConvertTo(df, numerator), reciprocal));
    // numerator x reciprocal is within 0.02 of the true quotient (at most
    // 65025.5), so the guess is the integer quotient or one either side.
    const auto product = hn::Mul(guess, divisor);
    const auto over = hn::Gt(product, numerator);
    const auto under = hn::Lt(hn::Add(product, divisor), hn::Add(numerator, one));
    const auto quotient = hn::IfThenElse(over, hn::Sub(guess, one), hn::IfThenElse(under, hn::Add(guess, one), guess));
    return hn::IfThenZeroElse(hn::Eq(a, hn::Zero(d32)), hn::Min(quotient, hn::Set(d32, 255)));
}

// Each 32-bit lane one pixel of four bytes, or two of two bytes.
template <int Channels>
void RowFor(std::uint8_t* row, std::int32_t width) {
    const hn::ScalableTag<std::uint32_t> du;
    const hn::RebindToSigned<decltype(du)> d32;
    const hn::Repartition<std::uint8_t, decltype(du)> d8;
    const std::int64_t bytes = std::int64_t(width) * Channels;
    const std::int64_t step = std::int64_t(hn::Lanes(d8));
    const auto low = hn::Set(du, 0xFF);
    const auto opaque = hn::Set(du, Channels == 4 ? 0xFF000000u : 0xFF00FF00u);
    auto sample = [&](hn::Vec<decltype(du)> pixels, int shift) {
        return hn::BitCast(d32, hn::And(hn::ShiftRightSame(pixels, shift), low));
    };
    std::int64_t i = 0;
    for (; i + step <= bytes; i += step) {
        const auto pixels = hn::BitCast(du, hn::LoadU(d8, row + i));
        const auto alphas = hn::And(pixels, opaque);
        // Opaque pixels keep their colour (Unpremultiply(p, 255) is p): most
        // of a real picture's pixels are.
        if (hn::AllTrue(du, hn::Eq(alphas, opaque))) continue;
        auto result = alphas;
        if constexpr (Channels == 4) {
            const auto a = sample(pixels, 24);
            for (int c = 0; c < 3; ++c) {
                const auto q = DivideLanes(d32, sample(pixels, 8 * c), a);
                result = hn::Or(result, hn::ShiftLeftSame(hn::BitCast(du, q), 8 * c));
            }
        } else {
            for (int c = 0; c < 2; ++c) {
                const auto q = DivideLanes(d32, sample(pixels, 16 * c), sample(pixels, 16 * c + 8));
                result = hn::Or(result, hn::ShiftLeftSame(hn::BitCast(du, q), 16 * c));
            }
        }
        hn::StoreU(hn::BitCast(d8, result), d8, row + i);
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
