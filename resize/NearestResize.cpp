#include "resize/NearestResize.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "resize/ResizeMapping.h"
#include "resize/RowKernels.h"
#include "resize/RowSchedule.h"

namespace {

struct NearestJob {
    const PixelView& source;
    const PixelView& target;
    const ResizeGeometry& g;
    const NearestRowPlan& plan;
    const RowKernels& kernels;

    std::size_t TargetStride() const { return std::size_t(g.targetStride); }
    std::size_t PixelBytes() const { return std::size_t(plan.channels) * std::size_t(g.targetWidth); }
    std::int32_t SourceRowOf(std::int64_t y) const { return NearestSourceIndex(y, g.sourceHeight, g.targetHeight); }
    // The first target row that maps to source row sy: ceil(sy * DH / SH).
    std::int32_t RunStartOf(std::int32_t sy) const {
        return std::int32_t((std::int64_t(sy) * g.targetHeight + g.sourceHeight - 1) / g.sourceHeight);
    }
    const std::uint8_t* SourceRow(std::int32_t sy) const {
        return source.data + std::size_t(sy) * std::size_t(g.sourceStride);
    }
    std::uint8_t* TargetRow(std::int32_t y) const { return target.data + std::size_t(y) * TargetStride(); }

    // Rows written in place: a computed row writes its pixel bytes, a repeated
    // row copies the whole row above it.
    void DirectBand(std::int32_t firstRow, std::int32_t endRow) const {
        std::int32_t lastSourceRow = -1;
        for (std::int32_t y = firstRow; y < endRow; ++y) {
            const std::int32_t sy = SourceRowOf(y);
            std::uint8_t* row = TargetRow(y);
            if (sy == lastSourceRow) {
                std::memcpy(row, row - TargetStride(), TargetStride());
                continue;
            }
            lastSourceRow = sy;
            kernels.nearestRow(plan, SourceRow(sy), row);
            // The first row of a band may repeat the row above it, which
            // another band makes. A single pass would copy that row, padding
            // included; the padding of a run of repeated rows is the padding
            // of the run's first row, which nobody writes, so take it from there.
            const std::int32_t runStart = RunStartOf(sy);
            if (runStart < y) CopyPadding(TargetRow(runStart), row);
        }
    }

    // Rows built once in a scratch row (pixels, then the padding of the run's
    // first row) and streamed to every target row of the run: a computed row
    // receives its pixel bytes, a repeated row the whole scratch row. Same
    // bytes as DirectBand, without reading target rows back from memory.
    void StreamingBand(std::int32_t firstRow, std::int32_t endRow, std::uint8_t* scratch) const {
        std::int32_t scratchSourceRow = -1;
        for (std::int32_t y = firstRow; y < endRow; ++y) {
            const std::int32_t sy = SourceRowOf(y);
            const std::int32_t runStart = RunStartOf(sy);
            if (sy != scratchSourceRow) {
                kernels.nearestRow(plan, SourceRow(sy), scratch);
                CopyPadding(TargetRow(runStart), scratch);
                scratchSourceRow = sy;
            }
            kernels.streamRow(scratch, TargetRow(y), y == runStart ? PixelBytes() : TargetStride());
        }
        FinishStreaming();
    }

    void CopyPadding(const std::uint8_t* from, std::uint8_t* to) const {
        std::memcpy(to + PixelBytes(), from + PixelBytes(), TargetStride() - PixelBytes());
    }
};

}  // namespace

void NearestResize(const PixelView& source, const PixelView& target, const ResizeGeometry& g, int channels) {
    const NearestRowPlan plan = MakeNearestRowPlan(g.sourceWidth, g.targetWidth, channels);
    const RowKernels kernels = ChosenRowKernels();
    const NearestJob job{source, target, g, plan, kernels};
    const std::int64_t bytes = std::int64_t(g.targetStride) * g.targetHeight;
    // Each target row reads at most one source row.
    const std::int64_t sourceBytesRead = std::int64_t(std::min(g.sourceHeight, g.targetHeight)) * g.sourceStride;
    const platform::RowBands split = RowBandsFor(g.targetHeight, bytes + sourceBytesRead);

    if (bytes < ImageResize::StreamingTargetBytes()) {
        platform::ForEachRowBand(g.targetHeight, split,
                                 [&](int, std::int32_t first, std::int32_t end) { job.DirectBand(first, end); });
        return;
    }
    // One scratch row per thread that takes part.
    platform::PerSlot<std::vector<std::uint8_t>> scratch(split.threads);
    platform::ForEachRowBand(g.targetHeight, split, [&](int slot, std::int32_t first, std::int32_t end) {
        auto& row = scratch.Get(slot, [&] { return std::vector<std::uint8_t>(std::size_t(g.targetStride)); });
        job.StreamingBand(first, end, row.data());
    });
}
