#include "fileio/PngFilter.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace fileio::png {

namespace {

// The predictor closest to left + up - upLeft, ties to left, then up; written
// without branches so that the compiler can vectorise the row loop.
inline std::uint8_t Paeth(int left, int up, int upLeft) {
    const int toLeft = std::abs(up - upLeft);
    const int toUp = std::abs(left - upLeft);
    const int toUpLeft = std::abs(left + up - 2 * upLeft);
    const int upOrUpLeft = toUp <= toUpLeft ? up : upLeft;
    return std::uint8_t(toLeft <= toUp && toLeft <= toUpLeft ? left : upOrUpLeft);
}

// The heuristic's cost of one filtered byte: 128 and more count as negative,
// so small differences either way are cheap.
inline unsigned Cost(std::uint8_t byte) { return byte < 128 ? byte : 256u - byte; }

// Applies `predict(i)` to every byte of the row into `out` (after the filter
// byte) and returns the summed cost. Bytes are done in runs so that a
// candidate already worse than `bound` stops early.
template <typename Predict>
std::uint64_t FilterAndCost(const std::uint8_t* row, std::size_t rowBytes, std::uint8_t* out, std::uint64_t bound,
                            Predict predict) {
    constexpr std::size_t kRun = 512;
    std::uint64_t cost = 0;
    for (std::size_t start = 0; start < rowBytes && cost < bound; start += kRun) {
        const std::size_t stop = std::min(rowBytes, start + kRun);
        unsigned runCost = 0;  // at most 512 x 128: no overflow
        for (std::size_t i = start; i < stop; ++i) {
            const std::uint8_t filtered = std::uint8_t(row[i] - predict(i));
            out[i] = filtered;
            runCost += Cost(filtered);
        }
        cost += runCost;
    }
    return cost;
}

// The first byte of a pixel in the first column has no left neighbour: it
// counts as 0 for Sub, Average and Paeth. The row loops start at the second
// pixel; these fill in the first.
std::uint64_t FilterRowFor(RowFilter filter, const std::uint8_t* row, const std::uint8_t* above, std::size_t rowBytes,
                           std::uint8_t* out, std::uint64_t bound, std::size_t bpp) {
    out[0] = std::uint8_t(filter);
    std::uint8_t* bytes = out + 1;
    const std::size_t head = std::min(rowBytes, bpp);
    std::uint64_t cost = 0;
    for (std::size_t i = 0; i < head; ++i) {
        std::uint8_t predicted = 0;
        if (filter == RowFilter::Up || filter == RowFilter::Paeth) predicted = above[i];
        if (filter == RowFilter::Average) predicted = above[i] >> 1;
        bytes[i] = std::uint8_t(row[i] - predicted);
        cost += Cost(bytes[i]);
    }
    if (rowBytes <= bpp) return cost;
    const std::uint8_t* rest = row + bpp;
    const std::uint8_t* restAbove = above + bpp;
    const std::size_t restBytes = rowBytes - bpp;
    std::uint8_t* restOut = bytes + bpp;
    const std::uint64_t restBound = bound > cost ? bound - cost : 0;
    switch (filter) {
        case RowFilter::None:
            return cost + FilterAndCost(rest, restBytes, restOut, restBound, [](std::size_t) { return 0; });
        case RowFilter::Sub:
            return cost + FilterAndCost(rest, restBytes, restOut, restBound, [&](std::size_t i) { return row[i]; });
        case RowFilter::Up:
            return cost +
                   FilterAndCost(rest, restBytes, restOut, restBound, [&](std::size_t i) { return restAbove[i]; });
        case RowFilter::Average:
            return cost + FilterAndCost(rest, restBytes, restOut, restBound,
                                        [&](std::size_t i) { return (row[i] + restAbove[i]) >> 1; });
        case RowFilter::Paeth:
        default:
            return cost + FilterAndCost(rest, restBytes, restOut, restBound,
                                        [&](std::size_t i) { return Paeth(row[i], restAbove[i], above[i]); });
    }
}

}  // namespace

void FilterRow(RowFilter filter, const std::uint8_t* row, const std::uint8_t* above, std::size_t rowBytes,
               std::uint8_t* out, std::size_t bytesPerPixel) {
    FilterRowFor(filter, row, above, rowBytes, out, UINT64_MAX, bytesPerPixel);
}

RowFilter FilterRowAdaptive(const std::uint8_t* row, const std::uint8_t* above, std::size_t rowBytes, std::uint8_t* out,
                            std::uint8_t* scratch, std::size_t bytesPerPixel) {
    // The best row so far is in `out`; each candidate is made in `scratch`
    // and the two buffers trade places when it wins. A candidate stopped
    // early costs at least the best, so it never wins.
    std::uint8_t* best = out;
    std::uint8_t* candidate = scratch;
    RowFilter bestFilter = RowFilter::None;
    std::uint64_t bestCost = FilterRowFor(RowFilter::None, row, above, rowBytes, best, UINT64_MAX, bytesPerPixel);
    for (RowFilter filter : {RowFilter::Sub, RowFilter::Up, RowFilter::Average, RowFilter::Paeth}) {
        const std::uint64_t cost = FilterRowFor(filter, row, above, rowBytes, candidate, bestCost, bytesPerPixel);
        if (cost < bestCost) {
            bestCost = cost;
            bestFilter = filter;
            std::swap(best, candidate);
        }
    }
    if (best != out) std::memcpy(out, best, rowBytes + 1);
    return bestFilter;
}

}  // namespace fileio::png
