/*
 * Filters a picture along one axis and then the other, calling Filtered once per channel value
 * with a small lambda that fetches the samples. SmoothVerticalFirst picks the order, and the first
 * pass leaves saturated 16-bit values that the second turns into bytes. The order matters because
 * the values are rounded and saturated between the passes.
 */
#include "support/SmoothReference.h"

#include <algorithm>
#include <vector>

#include "resize/SmoothResize.h"

namespace reference {

namespace {

// Position i of `axis` over value(j), j the source index of each tap clamped
// to the picture, shifted right by `shift` with rounding to nearest.
template <class Value>
std::int64_t Filtered(const SmoothAxis& axis, std::int64_t i, int shift, Value&& value) {
    std::int64_t sum = 0;
    for (std::int64_t k = 0; k < axis.taps; ++k) {
        // A tap beyond the edge reads the edge pixel again, so its weight still counts.
        const std::int64_t j = std::clamp<std::int64_t>(axis.first[std::size_t(i)] + k, 0, axis.sourceSize - 1);
        sum += value(j) * axis.weights[std::size_t(i * axis.taps + k)];
    }
    // Adding half a unit before the shift rounds to nearest, with ties going up: for a shift of 2,
    // a sum of 6 gives 2 and -6 gives -1. The shift must be at least 1.
    return (sum + (std::int64_t(1) << (shift - 1))) >> shift;
}

// Clamping before the narrowing keeps an overshoot at the limit instead of letting it wrap: 40000
// becomes 32767.
std::int16_t Saturated16(std::int64_t value) { return std::int16_t(std::clamp<std::int64_t>(value, -32768, 32767)); }
std::uint8_t Clamped8(std::int64_t value) { return std::uint8_t(std::clamp<std::int64_t>(value, 0, 255)); }

}  // namespace

void Smooth(Buffer source, MutableBuffer target, SmoothFilter filter) {
    const SmoothAxis columns = MakeSmoothAxis(filter, source.width, target.width);
    const SmoothAxis rows = MakeSmoothAxis(filter, source.height, target.height);
    // The first pass leaves kSmoothIntermediateBits of fraction in its values, and the second
    // shift removes them as well. Together the shifts make twice kSmoothWeightBits, one weight
    // scale for each pass, whichever runs first.
    const int firstShift = kSmoothWeightBits - kSmoothIntermediateBits;
    const int secondShift = kSmoothWeightBits + kSmoothIntermediateBits;
    auto sourceAt = [&](std::int64_t row, std::int64_t column, int c) {
        return std::int64_t(source.bytes[row * source.stride + 3 * column + c]);
    };
    auto targetAt = [&](std::int64_t row, std::int64_t column, int c) -> std::uint8_t& {
        return target.bytes[row * target.stride + 3 * column + c];
    };

    if (!SmoothVerticalFirst(source.height, target.height)) {
        // Every source row filtered horizontally: across[(j * target.width + x) * 3 + c].
        std::vector<std::int16_t> across(std::size_t(source.height) * std::size_t(target.width) * 3);
        for (std::int64_t j = 0; j < source.height; ++j) {
            for (std::int64_t x = 0; x < target.width; ++x) {
                for (int c = 0; c < 3; ++c) {
                    across[std::size_t((j * target.width + x) * 3 + c)] = Saturated16(
                        Filtered(columns, x, firstShift, [&](std::int64_t i) { return sourceAt(j, i, c); }));
                }
            }
        }
        // The second pass needs several rows of `across` for one target row, so the whole first
        // pass has to be finished by now.
        for (std::int64_t y = 0; y < target.height; ++y) {
            for (std::int64_t x = 0; x < target.width; ++x) {
                for (int c = 0; c < 3; ++c) {
                    targetAt(y, x, c) = Clamped8(Filtered(rows, y, secondShift, [&](std::int64_t j) {
                        return std::int64_t(across[std::size_t((j * target.width + x) * 3 + c)]);
                    }));
                }
            }
        }
        return;
    }
    // Every target row filtered vertically from the source rows, then across.
    std::vector<std::int16_t> down(std::size_t(source.width) * 3);
    // `down` holds a single target row and is overwritten for each y, so its second pass must run
    // before the next y. Source and target must not overlap, since later rows still read the
    // source after earlier ones are written.
    for (std::int64_t y = 0; y < target.height; ++y) {
        for (std::int64_t i = 0; i < source.width; ++i) {
            for (int c = 0; c < 3; ++c) {
                down[std::size_t(i * 3 + c)] =
                    Saturated16(Filtered(rows, y, firstShift, [&](std::int64_t j) { return sourceAt(j, i, c); }));
            }
        }
        for (std::int64_t x = 0; x < target.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                targetAt(y, x, c) = Clamped8(Filtered(columns, x, secondShift, [&](std::int64_t i) {
                    return std::int64_t(down[std::size_t(i * 3 + c)]);
                }));
            }
        }
    }
}

}  // namespace reference
