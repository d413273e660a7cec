// The parts of the nearest and bilinear row kernels that every instruction
// set shares: the row plans and the plain loops.
#include <algorithm>

#include "resize/ResizeMapping.h"
#include "resize/RowKernels.h"

std::size_t HorizontalRowCapacity(std::int32_t targetWidth, int channels) {
    return std::size_t(channels) * std::size_t(targetWidth) + 64;
}

namespace {

// The blocks of a plan of 1, 2 or 4 channels, `pixels` target pixels each
// (16 bytes of target at most, taken from one 16-byte window of the source),
// as many as form a prefix of the row.
void NearestChannelBlocks(NearestRowPlan& plan, std::int32_t pixels) {
    const int channels = plan.channels;
    const std::int64_t sourceBytes = channels * std::int64_t(plan.sourceWidth);
    const std::int64_t targetBytes = channels * std::int64_t(plan.targetWidth);
    plan.blockPixels = pixels;
    plan.shuffleBlocks = 0;
    plan.blockBase.clear();
    plan.blockIndices.clear();
    const std::int32_t candidates = plan.targetWidth / pixels;
    for (std::int32_t b = 0; b < candidates; ++b) {
        const std::int32_t first = plan.columnOffset[std::size_t(pixels * b)];
        const std::int32_t last = plan.columnOffset[std::size_t(pixels * b + pixels - 1)];
        if (first + 16 > sourceBytes || pixels * channels * std::int64_t(b) + 16 > targetBytes ||
            last + channels - 1 - first > 15) {
            break;
        }
        plan.blockBase.push_back(first);
        for (int k = 0; k < pixels; ++k) {
            for (int c = 0; c < channels; ++c) {
                plan.blockIndices.push_back(std::uint8_t(plan.columnOffset[std::size_t(pixels * b + k)] + c - first));
            }
        }
        while (plan.blockIndices.size() % 16 != 0) plan.blockIndices.push_back(0);
        plan.shuffleBlocks = b + 1;
    }
}

// The plan of 1, 2 or 4 channels: blocks of 16 bytes of target where the
// source pixels they take fit one 16-byte window (enlargements), or of
// fewer pixels where that covers more of the row, then 4-byte moves wherever
// they stay inside both rows' pixels.
NearestRowPlan NearestChannelsPlan(NearestRowPlan plan) {
    const int channels = plan.channels;
    for (std::int32_t& offset : plan.columnOffset) offset = offset / 3 * channels;
    const std::int64_t sourceBytes = channels * std::int64_t(plan.sourceWidth);
    const std::int64_t targetBytes = channels * std::int64_t(plan.targetWidth);
    std::int32_t bestPixels = 4;
    std::int64_t bestCovered = -1;
    for (std::int32_t pixels = 16 / channels; pixels >= 4; pixels /= 2) {
        NearestChannelBlocks(plan, pixels);
        const std::int64_t covered = std::int64_t(pixels) * plan.shuffleBlocks;
        if (covered > bestCovered) bestPixels = pixels, bestCovered = covered;
    }
    NearestChannelBlocks(plan, bestPixels);
    // From the row's start: the plain target moves every pixel so.
    plan.wideEnd = 0;
    while (plan.wideEnd < plan.targetWidth && channels * std::int64_t(plan.wideEnd) + 4 <= targetBytes &&
           plan.columnOffset[std::size_t(plan.wideEnd)] + 4 <= sourceBytes) {
        ++plan.wideEnd;
    }
    return plan;
}

}  // namespace

NearestRowPlan MakeNearestRowPlan(std::int32_t sourceWidth, std::int32_t targetWidth, int channels) {
    NearestRowPlan plan;
    plan.channels = channels;
    plan.targetWidth = targetWidth;
    plan.sourceWidth = sourceWidth;
    plan.columnOffset = NearestColumnOffsets(sourceWidth, targetWidth);
    if (channels != 3) return NearestChannelsPlan(std::move(plan));
    const std::int64_t sourceBytes = 3 * std::int64_t(sourceWidth);
    const std::int64_t targetBytes = 3 * std::int64_t(targetWidth);

    // A block is usable when its 16-byte load stays inside the source row's
    // pixels, its 16-byte store inside the target row's pixels, and its
    // twelve bytes lie in one window. Offsets never decrease, so the usable
    // blocks form a prefix.
    const std::int32_t candidates = targetWidth / 4;
    for (std::int32_t b = 0; b < candidates; ++b) {
        const std::int32_t first = plan.columnOffset[std::size_t(4 * b)];
        const std::int32_t last = plan.columnOffset[std::size_t(4 * b + 3)];
        if (first + 16 > sourceBytes || 12 * std::int64_t(b) + 16 > targetBytes || last + 2 - first > 15) break;
        plan.blockBase.push_back(first);
        for (int k = 0; k < 4; ++k) {
            for (int c = 0; c < 3; ++c) {
                plan.blockIndices.push_back(std::uint8_t(plan.columnOffset[std::size_t(4 * b + k)] + c - first));
            }
        }
        for (int pad = 0; pad < 4; ++pad) plan.blockIndices.push_back(0);
        plan.shuffleBlocks = b + 1;
    }
    // A 4-byte move needs a fourth byte inside the source row and a next
    // pixel to overwrite the fourth target byte.
    plan.wideEnd = 4 * plan.shuffleBlocks;
    while (plan.wideEnd < targetWidth - 1 && plan.columnOffset[std::size_t(plan.wideEnd)] + 4 <= sourceBytes) {
        ++plan.wideEnd;
    }
    return plan;
}

HorizontalPlan MakeHorizontalPlan(std::int32_t sourceWidth, std::int32_t targetWidth, int channels) {
    HorizontalPlan plan;
    plan.channels = channels;
    plan.targetWidth = targetWidth;
    plan.sourceWidth = sourceWidth;
    plan.rightStep = sourceWidth > 1 ? channels : 0;
    BilinearColumns columns = BilinearColumnTable(sourceWidth, targetWidth);
    plan.columnOffset = std::move(columns.offset);
    plan.columnWeight = std::move(columns.weight);
    // The table's offsets are of 3-byte pixels.
    if (channels != 3) {
        for (std::int32_t& offset : plan.columnOffset) offset = offset / 3 * channels;
    }

    const std::int64_t sourceBytes = channels * std::int64_t(sourceWidth);
    const std::int64_t values = channels * std::int64_t(targetWidth);
    auto leftTap = [&](std::int64_t j) {
        return plan.columnOffset[std::size_t(j / channels)] + std::int32_t(j % channels);
    };
    for (std::int64_t b = 0; 4 * b + 4 <= values; ++b) {
        std::int32_t first = leftTap(4 * b), last = first;
        for (int k = 1; k < 4; ++k) {
            first = std::min(first, leftTap(4 * b + k));
            last = std::max(last, leftTap(4 * b + k));
        }
        if (first + 16 > sourceBytes || last + plan.rightStep - first > 15) break;
        plan.blockBase.push_back(first);
        for (int k = 0; k < 4; ++k) {
            const std::int32_t left = leftTap(4 * b + k) - first;
            const std::uint8_t quad[4] = {std::uint8_t(left), 0x80, std::uint8_t(left + plan.rightStep), 0x80};
            plan.blockIndices.insert(plan.blockIndices.end(), quad, quad + 4);
            const std::int32_t w = plan.columnWeight[std::size_t((4 * b + k) / channels)];
            plan.valueWeights.push_back(std::int16_t(2048 - w));
            plan.valueWeights.push_back(std::int16_t(w));
        }
        plan.shuffleBlocks = std::int32_t(b + 1);
    }
    plan.pixelWeightPairs.resize(std::size_t(targetWidth));
    for (std::int32_t x = 0; x < targetWidth; ++x) {
        const std::int32_t w = plan.columnWeight[std::size_t(x)];
        // (2048 - w) in the low 16 bits, w in the high ones.
        plan.pixelWeightPairs[std::size_t(x)] = (w << 16) | (2048 - w);
    }
    // An 8-byte load per pixel must stay inside the source row's pixels.
    plan.pixelPathEnd = targetWidth;
    while (plan.pixelPathEnd > 0 && plan.columnOffset[std::size_t(plan.pixelPathEnd - 1)] + 8 > sourceBytes) {
        --plan.pixelPathEnd;
    }
    return plan;
}

namespace {

template <int Channels>
void HorizontalValuesPlainFor(const HorizontalPlan& plan, const std::uint8_t* sourceRow, std::int32_t* out,
                              std::int32_t first) {
    const std::int32_t* offset = plan.columnOffset.data();
    const std::int32_t* weight = plan.columnWeight.data();
    const std::int32_t step = plan.rightStep;
    for (std::int32_t x = first / Channels; x < plan.targetWidth; ++x) {
        const std::uint8_t* left = sourceRow + offset[x];
        const std::int32_t w = weight[x], complement = 2048 - w;
        for (std::int32_t c = (x == first / Channels ? first % Channels : 0); c < Channels; ++c) {
            out[Channels * x + c] = left[c] * complement + left[step + c] * w;
        }
    }
}

}  // namespace

// Values from `first` to the end of the row, one pixel (all its values) at a time.
void HorizontalValuesPlain(const HorizontalPlan& plan, const std::uint8_t* sourceRow, std::int32_t* out,
                           std::int32_t first) {
    switch (plan.channels) {
        case 1: return HorizontalValuesPlainFor<1>(plan, sourceRow, out, first);
        case 2: return HorizontalValuesPlainFor<2>(plan, sourceRow, out, first);
        case 4: return HorizontalValuesPlainFor<4>(plan, sourceRow, out, first);
        default: return HorizontalValuesPlainFor<3>(plan, sourceRow, out, first);
    }
}

void VerticalValuesPlain(const std::int32_t* upper, const std::int32_t* lower, std::int32_t lowerWeight,
                         std::int32_t first, std::int32_t count, std::uint8_t* target) {
    for (std::int32_t i = first; i < count; ++i) {
        target[i] = std::uint8_t((lower[i] * lowerWeight + upper[i] * (2048 - lowerWeight)) >> 22);
    }
}
