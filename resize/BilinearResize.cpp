#include "resize/BilinearResize.h"

#include <algorithm>
#include <vector>

#include "resize/ResizeMapping.h"
#include "resize/RowKernels.h"
#include "resize/RowSchedule.h"

namespace {

// Two horizontally blended source rows, one ring per thread, kept by the
// parity of their source row number: the two rows a target row needs (y0 and
// y0 + 1) never share a slot.
class BlendedRowRing {
public:
    explicit BlendedRowRing(std::size_t values) : values_(values), storage_(2 * values) {}

    // Makes sure both source rows are blended and returns them (upper, lower).
    std::pair<const std::int32_t*, const std::int32_t*> Rows(std::int32_t upperRow, std::int32_t lowerRow,
                                                             const HorizontalPlan& plan, const RowKernels& kernels,
                                                             const PixelView& source, std::int32_t sourceStride) {
        const std::uint8_t* missingRows[2];
        std::int32_t* outs[2];
        int missing = 0;
        auto need = [&](std::int32_t row) {
            if (held_[row & 1] == row) return;
            missingRows[missing] = source.data + std::size_t(row) * std::size_t(sourceStride);
            outs[missing] = Slot(row);
            held_[row & 1] = row;
            ++missing;
        };
        need(upperRow);
        if (lowerRow != upperRow) need(lowerRow);  // the same row only for one-row sources
        if (missing > 0) kernels.horizontalRows(plan, missingRows, outs, missing);
        return {Slot(upperRow), Slot(lowerRow)};
    }

private:
    std::int32_t* Slot(std::int32_t row) { return storage_.data() + std::size_t(row & 1) * values_; }

    std::size_t values_;
    std::vector<std::int32_t> storage_;
    std::int32_t held_[2] = {-1, -1};
};

}  // namespace

void BilinearResize(const PixelView& source, const PixelView& target, const ResizeGeometry& g, int channels) {
    const HorizontalPlan plan = MakeHorizontalPlan(g.sourceWidth, g.targetWidth, channels);
    const RowKernels kernels = ChosenRowKernels();
    const std::size_t values = std::size_t(channels) * std::size_t(g.targetWidth);
    const std::int64_t bytes = std::int64_t(g.targetStride) * g.targetHeight;
    // Each target row blends at most two source rows.
    const std::int64_t sourceBytesRead =
        std::min<std::int64_t>(g.sourceHeight, 2 * std::int64_t(g.targetHeight)) * g.sourceStride;
    const platform::RowBands split = RowBandsFor(g.targetHeight, bytes + sourceBytesRead);
    // One ring per thread that takes part.
    platform::PerSlot<BlendedRowRing> rings(split.threads);

    // Large targets are written with streaming stores.
    const bool streaming = bytes >= ImageResize::StreamingTargetBytes();

    const auto verticalRows = streaming ? kernels.verticalRowsStreaming : kernels.verticalRows;
    // Two target rows over the same source rows are blended in one pass;
    // streamed rows only when their addresses agree modulo 32.
    const bool pairRows = !streaming || g.targetStride % 32 == 0;

    auto band = [&](int slot, std::int32_t firstRow, std::int32_t endRow) {
        BlendedRowRing& ring =
            rings.Get(slot, [&] { return BlendedRowRing{HorizontalRowCapacity(g.targetWidth, channels)}; });
        BilinearTap tap = BilinearTapFor(firstRow, g.sourceHeight, g.targetHeight);
        for (std::int32_t y = firstRow; y < endRow;) {
            const BilinearTap next = BilinearTapFor(y + 1, g.sourceHeight, g.targetHeight);
            const int rows = pairRows && y + 1 < endRow && next.first == tap.first ? 2 : 1;
            // A one-row source has no lower neighbour; its weight is 0 and the
            // row itself stands in for it.
            const std::int32_t lowerRow = std::min(tap.first + 1, g.sourceHeight - 1);
            const auto [upper, lower] = ring.Rows(tap.first, lowerRow, plan, kernels, source, g.sourceStride);
            const std::int32_t weights[2] = {tap.weight, next.weight};
            std::uint8_t* const targets[2] = {target.data + std::size_t(y) * std::size_t(g.targetStride),
                                              target.data + std::size_t(y + 1) * std::size_t(g.targetStride)};
            verticalRows(upper, lower, weights, rows, std::int32_t(values), targets);
            y += rows;
            tap = rows == 2 ? BilinearTapFor(y, g.sourceHeight, g.targetHeight) : next;
        }
        if (streaming) FinishStreaming();
    };
    platform::ForEachRowBand(g.targetHeight, split, band);
}
