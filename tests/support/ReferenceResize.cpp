/*
 * Resamples pictures one target pixel at a time, so results can be checked by hand. Nearest works
 * in whole numbers alone, while Bilinear places each target index with Position, rounds the
 * fraction to a weight in 2048ths through BilinearWeight and RoundHalfEven, and blends four source
 * pixels in integers. Nothing is kept between calls.
 */
#include "support/ReferenceResize.h"

#include <cmath>
#include <cstring>

namespace reference {

// Works from the floor, so negative values follow the same rule: 2.5 stays 2, 3.5 becomes 4 and
// -2.5 becomes -2.
std::int32_t RoundHalfEven(double value) {
    double whole = std::floor(value);
    const double fraction = value - whole;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(whole, 2.0) != 0.0)) whole += 1.0;
    return std::int32_t(whole);
}

namespace {
// For i below target the result stays under source - 1, so the tap after its floor is still inside
// the source.
double Position(std::int64_t i, std::int32_t source, std::int32_t target) {
    return double(std::int64_t(source - 1) * i) / double(target);
}
}  // namespace

std::int32_t BilinearWeight(std::int64_t i, std::int32_t source, std::int32_t target) {
    const double f = Position(i, source, target);
    return RoundHalfEven((f - std::floor(f)) * 2048.0);
}

void Nearest(Buffer S, MutableBuffer T) {
    std::int64_t lastSourceRow = -1;
    for (std::int64_t y = 0; y < T.height; ++y) {
        const std::int64_t sy = (y * S.height) / T.height;
        std::uint8_t* row = T.bytes + y * T.stride;
        // Source rows never decrease as y grows, so comparing with the previous one finds each
        // repeat: 2 rows to 4 gives 0, 0, 1, 1.
        if (sy == lastSourceRow) {
            std::memmove(row, row - T.stride, std::size_t(T.stride));
            continue;
        }
        lastSourceRow = sy;
        for (std::int64_t x = 0; x < T.width; ++x) {
            const std::int64_t sx = (x * S.width) / T.width;
            for (int c = 0; c < 3; ++c) row[3 * x + c] = S.bytes[sy * S.stride + 3 * sx + c];
        }
    }
}

void Bilinear(Buffer S, MutableBuffer T) {
    for (std::int64_t y = 0; y < T.height; ++y) {
        const double fy = Position(y, S.height, T.height);
        const std::int64_t y0 = std::int64_t(std::floor(fy));
        const std::int32_t wy = BilinearWeight(y, S.height, T.height);
        // A one-row source has no row y0 + 1; its weight is 0, so any value
        // would do: use the row itself.
        const std::int64_t y1 = S.height > 1 ? y0 + 1 : y0;
        for (std::int64_t x = 0; x < T.width; ++x) {
            const double fx = Position(x, S.width, T.width);
            const std::int64_t x0 = std::int64_t(std::floor(fx));
            const std::int32_t wx = BilinearWeight(x, S.width, T.width);
            const std::int64_t x1 = S.width > 1 ? x0 + 1 : x0;
            for (int c = 2; c >= 0; --c) {
                auto at = [&](std::int64_t sx, std::int64_t sy) {
                    return std::int32_t(S.bytes[sy * S.stride + 3 * sx + c]);
                };
                const std::int32_t upper = at(x0, y0) * (2048 - wx) + at(x1, y0) * wx;
                const std::int32_t lower = at(x0, y1) * (2048 - wx) + at(x1, y1) * wx;
                // 4194304 is 2048 * 2048, the product of both weight scales. The largest sum, 255
                // * 4194304, fits in 32 bits, and the division drops the fraction.
                T.bytes[y * T.stride + 3 * x + c] = std::uint8_t((lower * wy + upper * (2048 - wy)) / 4194304);
            }
        }
    }
}

}  // namespace reference
