#include "support/SmoothReference.h"

#include <algorithm>
#include <vector>

namespace reference {

void Smooth(Buffer source, MutableBuffer target, SmoothFilter filter) {
    const SmoothAxis columns = MakeSmoothAxis(filter, source.width, target.width);
    const SmoothAxis rows = MakeSmoothAxis(filter, source.height, target.height);
    auto clampTo = [](std::int64_t i, std::int32_t size) { return std::clamp<std::int64_t>(i, 0, size - 1); };
    const int horizontalShift = kSmoothWeightBits - kSmoothIntermediateBits;
    const int verticalShift = kSmoothWeightBits + kSmoothIntermediateBits;

    // filtered[(j * target.width + x) * 3 + c]: source row j, target column x.
    std::vector<std::int16_t> filtered(std::size_t(source.height) * std::size_t(target.width) * 3);
    for (std::int64_t j = 0; j < source.height; ++j) {
        const std::uint8_t* row = source.bytes + j * source.stride;
        for (std::int64_t x = 0; x < target.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                std::int64_t sum = 0;
                for (std::int64_t k = 0; k < columns.taps; ++k) {
                    const std::int64_t i = clampTo(columns.first[std::size_t(x)] + k, source.width);
                    sum += std::int64_t(row[3 * i + c]) * columns.weights[std::size_t(x * columns.taps + k)];
                }
                const std::int64_t value = (sum + (std::int64_t(1) << (horizontalShift - 1))) >> horizontalShift;
                filtered[std::size_t((j * target.width + x) * 3 + c)] =
                    std::int16_t(std::clamp<std::int64_t>(value, -32768, 32767));
            }
        }
    }
    for (std::int64_t y = 0; y < target.height; ++y) {
        std::uint8_t* out = target.bytes + y * target.stride;
        for (std::int64_t x = 0; x < target.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                std::int64_t sum = 0;
                for (std::int64_t k = 0; k < rows.taps; ++k) {
                    const std::int64_t j = clampTo(rows.first[std::size_t(y)] + k, source.height);
                    sum += std::int64_t(filtered[std::size_t((j * target.width + x) * 3 + c)]) *
                           rows.weights[std::size_t(y * rows.taps + k)];
                }
                const std::int64_t value = (sum + (std::int64_t(1) << (verticalShift - 1))) >> verticalShift;
                out[3 * x + c] = std::uint8_t(std::clamp<std::int64_t>(value, 0, 255));
            }
        }
    }
}

}  // namespace reference
