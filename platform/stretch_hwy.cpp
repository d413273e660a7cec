// The halftone row kernels, compiled once per instruction set by Highway.
//
// Each kernel works in 32-bit lanes: pixel bytes (or intermediate values) are
// widened, multiplied by their weight and summed exactly, then shifted with
// rounding. The tails that do not fill a vector use the same formula in plain
// C++, so no kernel ever reads or writes past `count` elements.
#undef HWY_TARGET_INCLUDE
// foreach_target.h includes this file again through this path for each further instruction set, so
// the path must keep naming this very file, or the wrong code is compiled.
#define HWY_TARGET_INCLUDE "platform/stretch_hwy.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep

#include "hwy/highway.h"
#include "platform/stretch_kernels.h"

// From here to HWY_AFTER_NAMESPACE the compiler may use the instructions of the current target.
// HWY_NAMESPACE differs per target, which keeps the repeated definitions apart.
HWY_BEFORE_NAMESPACE();
namespace platform {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Half of the shift's divisor, added up front so that the flooring shift rounds half up: a sum of
// 192 is 1.5 units, and (192 + 64) >> 7 gives 2.
constexpr std::int32_t kIntermediateRound = 1 << (kIntermediateShift - 1);
constexpr std::int32_t kFinalRound = 1 << (kFinalShift - 1);

// The scalar match for the saturation that DemoteTo applies in the vector loops; the two must
// agree or a row's tail would differ from its body.
std::uint8_t ClampToByte(std::int32_t v) { return std::uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

void VerticalFromBytes(const std::uint8_t* const* rows, const std::int32_t* weights, int taps, std::size_t count,
                       std::int32_t* out) {
    const hn::ScalableTag<std::int32_t> d32;
    // A byte vector with as many lanes as d32, so a load takes `lanes` bytes and not a full
    // register.
    const hn::Rebind<std::uint8_t, decltype(d32)> d8;
    const std::size_t lanes = hn::Lanes(d32);
    std::size_t i = 0;
    // Written as a sum because `count - lanes` would wrap around for a row shorter than one
    // vector. With 8 lanes and count 10, this loop writes 0 to 7 and the scalar loop 8 and 9.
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

// Two rows holding 12864 with weights of 8192 each give 210763776; adding 2^20 and shifting by 21
// yields 101, so 100.5 rounds up only here.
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
        hn::StoreU(hn::DemoteTo(d8, hn::ShiftRight<kFinalShift>(sum)), d8, out + i);
    }
    for (; i < count; ++i) {
        std::int32_t sum = kFinalRound;
        for (int k = 0; k < taps; ++k) sum += weights[k] * rows[k][i];
        out[i] = ClampToByte(sum >> kFinalShift);
    }
}

void HorizontalFromBytes(const std::uint8_t* src, const std::int32_t* offsets, const std::int32_t* weights, int taps,
                         std::size_t count, std::int32_t* out) {
    const hn::ScalableTag<std::int32_t> d32;
    const std::size_t lanes = hn::Lanes(d32);
    // A 32-bit gather at a byte offset brings the wanted byte in the low 8 bits.
    const auto* base = reinterpret_cast<const std::int32_t*>(src);
    // The gather also loads the three bytes that follow the wanted one; without the mask they
    // would be multiplied in.
    const auto lowByte = hn::Set(d32, 0xFF);
    // Three bytes further lies the same colour channel of the next source pixel.
    const auto nextTap = hn::Set(d32, 3);
    std::size_t i = 0;
    for (; i + lanes <= count; i += lanes) {
        auto sum = hn::Set(d32, kIntermediateRound);
        auto offset = hn::LoadU(d32, offsets + i);
        for (int t = 0; t < taps; ++t) {
            const auto pixels = hn::And(hn::GatherOffset(d32, base, offset), lowByte);
            // Weights are stored tap by tap, so the weights of neighbouring outputs for one tap
            // load as a single vector.
            sum = hn::Add(sum, hn::Mul(pixels, hn::LoadU(d32, weights + std::size_t(t) * count + i)));
            offset = hn::Add(offset, nextTap);
        }
        hn::StoreU(hn::ShiftRight<kIntermediateShift>(sum), d32, out + i);
    }
    // Reads single bytes, so only the gathers above need the extra readable bytes after the span.
    for (; i < count; ++i) {
        std::int32_t sum = kIntermediateRound;
        for (int t = 0; t < taps; ++t) sum += weights[std::size_t(t) * count + i] * src[offsets[i] + 3 * t];
        out[i] = sum >> kIntermediateShift;
    }
}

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
            // GatherIndex scales by the element size where GatherOffset counts bytes. The same
            // offsets table serves both, since the intermediate row holds one 32-bit value per
            // source byte.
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

// The names resolve inside the current target's namespace, so all four pointers belong to one
// instruction set.
StretchKernels KernelsForThisTarget() {
    return StretchKernels{&VerticalFromBytes, &VerticalToBytes, &HorizontalFromBytes, &HorizontalToBytes};
}

std::int64_t ThisTarget() { return HWY_TARGET; }

}  // namespace HWY_NAMESPACE
}  // namespace platform
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace platform {

// Builds the table of per-target versions that the dispatch below picks from, hence its place in
// the section compiled only once.
HWY_EXPORT(KernelsForThisTarget);
HWY_EXPORT(ThisTarget);

StretchKernels ChosenStretchKernels() { return HWY_DYNAMIC_DISPATCH(KernelsForThisTarget)(); }
std::int64_t ChosenStretchTarget() { return HWY_DYNAMIC_DISPATCH(ThisTarget)(); }

}  // namespace platform
#endif  // HWY_ONCE
