#include "resize/BilinearResize.h"

#include <algorithm>
#include <vector>

#include "resize/ResizeMapping.h"
#include "resize/RowKernels.h"
#include "resize/RowSchedule.h"

namespace {

// Two horizontally blended source rows, one ring per thread, kept by the parity of their source
// row number: the two rows a target row needs (y0 and y0 + 1) never share a slot.
class BlendedRowRing {
public:
    explicit BlendedRowRing(std::size_t values) : values_(values), storage_(2 * values) {}

    const std::int32_t* Get(std::int32_t sourceRow, const HorizontalPlan& plan, const RowKernels& kernels,
                            const std::uint8_t* sourceRowBytes) {
        const int slot = sourceRow & 1;
        std::int32_t* row = storage_.data() + std::size_t(slot) * values_;
        if (held_[slot] != sourceRow) {
            kernels.horizontalRow(plan, sourceRowBytes, row);
            held_[slot] = sourceRow;
        }
        return row;
    }

private:
    std::size_t values_;
    std::vector<std::int32_t> storage_;
    std::int32_t held_[2] = {-1, -1};
};

}  // namespace

void BilinearResize(const PixelView& source, const PixelView& target, const ResizeGeometry& g) {
    const HorizontalPlan plan = MakeHorizontalPlan(g.sourceWidth, g.targetWidth);
    const RowKernels kernels = ChosenRowKernels();
    const std::size_t values = 3 * std::size_t(g.targetWidth);
    const std::int64_t bytes = std::int64_t(g.targetStride) * g.targetHeight;
    const RowBands split = RowBandsFor(g.targetHeight, bytes);
    // Allocated here, not inside the threads, so that a failed allocation
    // reaches the caller.
    std::vector<BlendedRowRing> rings(std::size_t(split.threads), BlendedRowRing{HorizontalRowCapacity(g.targetWidth)});

    auto band = [&](int thread, std::int32_t firstRow, std::int32_t endRow) {
        BlendedRowRing& ring = rings[std::size_t(thread)];
        for (std::int32_t y = firstRow; y < endRow; ++y) {
            const BilinearTap tap = BilinearTapFor(y, g.sourceHeight, g.targetHeight);
            // A one-row source has no lower neighbour; its weight is 0 and the
            // row itself stands in for it.
            const std::int32_t lowerRow = std::min(tap.first + 1, g.sourceHeight - 1);
            const std::int32_t* upper =
                ring.Get(tap.first, plan, kernels, source.data + std::size_t(tap.first) * std::size_t(g.sourceStride));
            const std::int32_t* lower =
                ring.Get(lowerRow, plan, kernels, source.data + std::size_t(lowerRow) * std::size_t(g.sourceStride));
            kernels.verticalRow(upper, lower, tap.weight, std::int32_t(values),
                        target.data + std::size_t(y) * std::size_t(g.targetStride));
        }
    };
    ForEachRowBand(g.targetHeight, split, band);
}
