#include "resize/NearestResize.h"

#include <cstring>

#include "resize/ResizeMapping.h"
#include "resize/RowKernels.h"
#include "resize/RowSchedule.h"

void NearestResize(const PixelView& source, const PixelView& target, const ResizeGeometry& g) {
    const NearestRowPlan plan = MakeNearestRowPlan(g.sourceWidth, g.targetWidth);
    const RowKernels kernels = ChosenRowKernels();
    const std::size_t targetStride = std::size_t(g.targetStride);
    const std::size_t pixelBytes = 3 * std::size_t(g.targetWidth);
    auto sourceRowOf = [&](std::int32_t y) { return NearestSourceIndex(y, g.sourceHeight, g.targetHeight); };

    auto band = [&](int, std::int32_t firstRow, std::int32_t endRow) {
        std::int32_t lastSourceRow = -1;
        for (std::int32_t y = firstRow; y < endRow; ++y) {
            const std::int32_t sy = sourceRowOf(y);
            std::uint8_t* row = target.data + std::size_t(y) * targetStride;
            if (sy == lastSourceRow) {
                std::memcpy(row, row - targetStride, targetStride);
                continue;
            }
            lastSourceRow = sy;
            kernels.nearestRow(plan, source.data + std::size_t(sy) * std::size_t(g.sourceStride), row);
            // The first row of a band may be a repeat of the row above it, which
            // another band makes. A single pass would copy that row, padding
            // included; the padding of a run of repeated rows is the padding of
            // the run's first row, which nobody writes, so take it from there.
            if (y == firstRow && y > 0 && sourceRowOf(y - 1) == sy && pixelBytes < targetStride) {
                std::int32_t runStart = y - 1;
                while (runStart > 0 && sourceRowOf(runStart - 1) == sy) --runStart;
                std::memcpy(row + pixelBytes, target.data + std::size_t(runStart) * targetStride + pixelBytes,
                            targetStride - pixelBytes);
            }
        }
    };
    const std::int64_t bytes = std::int64_t(targetStride) * g.targetHeight;
    ForEachRowBand(g.targetHeight, RowBandsFor(g.targetHeight, bytes), band);
}
