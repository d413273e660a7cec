#include "resize/RowKernels.h"

#include "resize/ResizeMapping.h"

NearestRowPlan MakeNearestRowPlan(std::int32_t sourceWidth, std::int32_t targetWidth) {
    NearestRowPlan plan;
    plan.targetWidth = targetWidth;
    plan.sourceWidth = sourceWidth;
    plan.columnOffset = NearestColumnOffsets(sourceWidth, targetWidth);
    return plan;
}

void NearestRow(const NearestRowPlan& plan, const std::uint8_t* sourceRow, std::uint8_t* targetRow) {
    for (std::int32_t x = 0; x < plan.targetWidth; ++x) {
        const std::uint8_t* pixel = sourceRow + plan.columnOffset[std::size_t(x)];
        targetRow[0] = pixel[0];
        targetRow[1] = pixel[1];
        targetRow[2] = pixel[2];
        targetRow += 3;
    }
}

HorizontalPlan MakeHorizontalPlan(std::int32_t sourceWidth, std::int32_t targetWidth) {
    HorizontalPlan plan;
    plan.targetWidth = targetWidth;
    plan.sourceWidth = sourceWidth;
    BilinearColumns columns = BilinearColumnTable(sourceWidth, targetWidth);
    plan.columnOffset = std::move(columns.offset);
    plan.columnWeight = std::move(columns.weight);
    return plan;
}

void HorizontalRow(const HorizontalPlan& plan, const std::uint8_t* sourceRow, std::int32_t* out) {
    const std::int32_t rightStep = plan.sourceWidth > 1 ? 3 : 0;
    for (std::int32_t x = 0; x < plan.targetWidth; ++x) {
        const std::uint8_t* left = sourceRow + plan.columnOffset[std::size_t(x)];
        const std::uint8_t* right = left + rightStep;
        const std::int32_t w = plan.columnWeight[std::size_t(x)];
        for (int c = 0; c < 3; ++c) out[c] = left[c] * (2048 - w) + right[c] * w;
        out += 3;
    }
}

void VerticalRow(const std::int32_t* upper, const std::int32_t* lower, std::int32_t lowerWeight,
                 std::int32_t count, std::uint8_t* target) {
    const std::int32_t upperWeight = 2048 - lowerWeight;
    for (std::int32_t i = 0; i < count; ++i) {
        target[i] = std::uint8_t((lower[i] * lowerWeight + upper[i] * upperWeight) >> 22);
    }
}
