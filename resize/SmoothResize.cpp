#include "resize/SmoothResize.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "resize/RowSchedule.h"
#include "resize/SmoothKernels.h"

namespace {

// The horizontally filtered source rows of one thread: the rows a target row
// needs are consecutive and at most `slots`, so keeping row j in slot
// j mod slots never evicts a row the same target row needs.
class FilteredRowRing {
public:
    FilteredRowRing(std::int32_t slots, std::size_t values)
        : slots_(slots), values_(values), storage_(std::size_t(slots) * values), held_(std::size_t(slots), -1) {}

    const std::int16_t* Row(std::int64_t row, const SmoothRowPlan& plan, const SmoothKernels& kernels,
                            const PixelView& source, std::int32_t sourceStride) {
        const std::size_t slot = std::size_t(row % slots_);
        std::int16_t* values = storage_.data() + slot * values_;
        if (held_[slot] != row) {
            kernels.horizontalRow(plan, source.data + std::size_t(row) * std::size_t(sourceStride), values);
            held_[slot] = row;
        }
        return values;
    }

private:
    std::int32_t slots_;
    std::size_t values_;
    std::vector<std::int16_t> storage_;
    std::vector<std::int64_t> held_;
};

}  // namespace

namespace {

// Vertical pass first: each target row filters its source rows into one row
// of 16-bit values, then that row horizontally into the target's bytes.
// Bands share nothing.
void VerticalFirst(const PixelView& source, const PixelView& target, const ResizeGeometry& g, const SmoothAxis& rows,
                   const SmoothRowPlan& plan, const SmoothKernels& kernels, platform::RowBands split) {
    struct Scratch {
        std::vector<std::int16_t> values;
        std::vector<std::uint8_t> bytes;
        std::vector<const std::uint8_t*> taps;
    };
    platform::PerSlot<Scratch> scratch(split.threads);
    const int channels = plan.channels;
    const std::int64_t sourceValues = channels * std::int64_t(g.sourceWidth);
    auto band = [&](int slot, std::int32_t firstRow, std::int32_t endRow) {
        Scratch& s = scratch.Get(slot, [&] {
            return Scratch{std::vector<std::int16_t>(SmoothRowCapacity(g.sourceWidth, channels)),
                           std::vector<std::uint8_t>(SmoothRowCapacity(g.targetWidth, channels)),
                           std::vector<const std::uint8_t*>(std::size_t(rows.taps))};
        });
        for (std::int32_t y = firstRow; y < endRow; ++y) {
            const std::int64_t first = rows.first[std::size_t(y)];
            for (std::int32_t k = 0; k < rows.taps; ++k) {
                s.taps[std::size_t(k)] = source.data + std::size_t(first + k) * std::size_t(g.sourceStride);
            }
            kernels.verticalBytes(s.taps.data(), rows.weights.data() + std::size_t(y) * std::size_t(rows.taps),
                                  rows.taps, sourceValues, s.values.data());
            kernels.horizontalValues(plan, s.values.data(), s.bytes.data());
            std::memcpy(target.data + std::size_t(y) * std::size_t(g.targetStride), s.bytes.data(),
                        std::size_t(channels) * std::size_t(g.targetWidth));
        }
    };
    platform::ForEachRowBand(g.targetHeight, split, band);
}

}  // namespace

void SmoothResize(const PixelView& source, const PixelView& target, const ResizeGeometry& g, SmoothFilter filter,
                  int channels) {
    const SmoothAxis columns = MakeSmoothAxis(filter, g.sourceWidth, g.targetWidth);
    const SmoothAxis rows = MakeSmoothAxis(filter, g.sourceHeight, g.targetHeight);
    const SmoothRowPlan plan = MakeSmoothRowPlan(columns, channels);
    const SmoothKernels kernels = ChosenSmoothKernels(channels);
    const std::int32_t slots = rows.taps;
    const std::int64_t values = channels * std::int64_t(g.targetWidth);

    // Threads by the bytes written and read, weighed by the taps per value
    // (a bilinear value has two).
    const std::int64_t bytes =
        std::int64_t(g.targetStride) * g.targetHeight + std::int64_t(g.sourceStride) * g.sourceHeight;
    platform::RowBands split = RowBandsFor(g.targetHeight, bytes * std::max(1, (columns.taps + rows.taps) / 4));
    if (SmoothVerticalFirst(g.sourceHeight, g.targetHeight)) {
        VerticalFirst(source, target, g, rows, plan, kernels, split);
        return;
    }
    // A band filters the source rows its first target row needs afresh:
    // bands at least four times the vertical taps keep that below a quarter.
    const std::int64_t bandsByOverlap = std::int64_t(g.sourceHeight) / (4 * std::int64_t(rows.taps));
    split.bands = int(std::clamp<std::int64_t>(bandsByOverlap, split.threads, std::max(split.threads, split.bands)));

    platform::PerSlot<FilteredRowRing> rings(split.threads);
    auto band = [&](int slot, std::int32_t firstRow, std::int32_t endRow) {
        FilteredRowRing& ring = rings.Get(slot, [&] {
            return FilteredRowRing{slots, SmoothRowCapacity(g.targetWidth, channels)};
        });
        std::vector<const std::int16_t*> taps(std::size_t(rows.taps));
        for (std::int32_t y = firstRow; y < endRow;) {
            const std::int64_t first = rows.first[std::size_t(y)];
            for (std::int32_t k = 0; k < rows.taps; ++k) {
                taps[std::size_t(k)] = ring.Row(first + k, plan, kernels, source, g.sourceStride);
            }
            // Two target rows over the same source rows are filtered together.
            const int pair = y + 1 < endRow && rows.first[std::size_t(y) + 1] == first ? 2 : 1;
            const std::int16_t* weights[2];
            std::uint8_t* targets[2];
            for (int r = 0; r < pair; ++r) {
                weights[r] = rows.weights.data() + std::size_t(y + r) * std::size_t(rows.taps);
                targets[r] = target.data + std::size_t(y + r) * std::size_t(g.targetStride);
            }
            kernels.verticalRows(taps.data(), weights, rows.taps, pair, values, targets);
            y += pair;
        }
    };
    platform::ForEachRowBand(g.targetHeight, split, band);
}

std::shared_ptr<CImage> ResizeImageSmooth(const CImage& Source, std::int32_t NewWidth, std::int32_t NewHeight,
                                          SmoothFilter filter) {
    return ResizeIntoNewImage(Source, NewWidth, NewHeight,
                              [filter](const PixelView& source, const PixelView& target, const ResizeGeometry& g) {
                                  SmoothResize(source, target, g, filter);
                              });
}
