// The parts of the smooth row kernels that every instruction set shares: the
// row plan, the padded source row and the plain loops.
#include <algorithm>
#include <cstring>

#include "resize/SmoothKernels.h"

namespace {
constexpr int kHorizontalShift = kSmoothWeightBits - kSmoothIntermediateBits;
constexpr int kVerticalShift = kSmoothWeightBits + kSmoothIntermediateBits;
// The vector kernels load 16 bytes where a group's six bytes start.
constexpr std::int64_t kLoadBytes = 16;
}  // namespace

SmoothRowPlan MakeSmoothRowPlan(const SmoothAxis& columns) {
    SmoothRowPlan plan;
    plan.sourceWidth = columns.sourceSize;
    plan.targetWidth = columns.targetSize;
    plan.taps = columns.taps;
    plan.groups = (columns.taps + 1) / 2;
    const std::int64_t lowest = columns.first.empty() ? 0 : columns.first.front();
    plan.leftPixels = std::max<std::int64_t>(0, -lowest);
    plan.start.resize(columns.first.size());
    std::int64_t end = 3 * (plan.leftPixels + columns.sourceSize);
    for (std::size_t x = 0; x < columns.first.size(); ++x) {
        plan.start[x] = 3 * (columns.first[x] + plan.leftPixels);
        end = std::max(end, plan.start[x] + 6 * std::int64_t(plan.groups - 1) + kLoadBytes);
    }
    plan.paddedBytes = end;
    plan.weights = columns.weights;
    plan.groupWeights.assign(std::size_t(columns.targetSize) * std::size_t(plan.groups) * 8, 0);
    for (std::size_t x = 0; x < std::size_t(columns.targetSize); ++x) {
        const std::int16_t* w = columns.weights.data() + x * std::size_t(plan.taps);
        for (std::int32_t g = 0; g < plan.groups; ++g) {
            const std::int16_t a = w[2 * g];
            const std::int16_t b = 2 * g + 1 < plan.taps ? w[2 * g + 1] : 0;
            std::int16_t* lanes = plan.groupWeights.data() + (x * std::size_t(plan.groups) + std::size_t(g)) * 8;
            for (int c = 0; c < 3; ++c) {
                lanes[2 * c] = a;
                lanes[2 * c + 1] = b;
            }
        }
    }
    return plan;
}

void PadSourceRow(const SmoothRowPlan& plan, const std::uint8_t* sourceRow, std::uint8_t* padded) {
    const std::int64_t rowBytes = 3 * std::int64_t(plan.sourceWidth);
    std::uint8_t* row = padded + 3 * plan.leftPixels;
    for (std::int64_t p = 0; p < plan.leftPixels; ++p) std::memcpy(padded + 3 * p, sourceRow, 3);
    std::memcpy(row, sourceRow, std::size_t(rowBytes));
    const std::uint8_t* last = sourceRow + rowBytes - 3;
    for (std::int64_t at = 3 * plan.leftPixels + rowBytes; at < plan.paddedBytes; ++at) {
        padded[at] = last[(at - 3 * plan.leftPixels - rowBytes) % 3];
    }
}

std::size_t SmoothRowCapacity(std::int32_t targetWidth) { return 3 * std::size_t(targetWidth) + 8; }

void SmoothHorizontalPlain(const SmoothRowPlan& plan, const std::uint8_t* padded, std::int16_t* out,
                           std::int32_t firstPixel) {
    for (std::int32_t x = firstPixel; x < plan.targetWidth; ++x) {
        const std::uint8_t* t = padded + plan.start[std::size_t(x)];
        const std::int16_t* w = plan.weights.data() + std::size_t(x) * std::size_t(plan.taps);
        for (int c = 0; c < 3; ++c) {
            std::int32_t sum = 0;
            for (std::int32_t k = 0; k < plan.taps; ++k) sum += std::int32_t(t[3 * k + c]) * w[k];
            sum = (sum + (1 << (kHorizontalShift - 1))) >> kHorizontalShift;
            out[3 * std::size_t(x) + std::size_t(c)] = std::int16_t(std::clamp(sum, -32768, 32767));
        }
    }
}

void SmoothVerticalPlain(const std::int16_t* const* rows, const std::int16_t* weights, std::int32_t taps,
                         std::int64_t first, std::int64_t count, std::uint8_t* target) {
    for (std::int64_t i = first; i < count; ++i) {
        std::int32_t sum = 1 << (kVerticalShift - 1);
        for (std::int32_t k = 0; k < taps; ++k) sum += std::int32_t(rows[k][i]) * weights[k];
        target[i] = std::uint8_t(std::clamp(sum >> kVerticalShift, 0, 255));
    }
}
