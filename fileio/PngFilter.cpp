#include "fileio/PngFilter.h"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace fileio::png {

namespace {

std::uint8_t Paeth(int left, int up, int upLeft) {
    const int estimate = left + up - upLeft;
    const int toLeft = std::abs(estimate - left);
    const int toUp = std::abs(estimate - up);
    const int toUpLeft = std::abs(estimate - upLeft);
    if (toLeft <= toUp && toLeft <= toUpLeft) return std::uint8_t(left);
    return std::uint8_t(toUp <= toUpLeft ? up : upLeft);
}

// The heuristic's cost of a filtered row: bytes of 128 and more count as
// negative, so small differences either way are cheap.
std::uint64_t SignedMagnitudeSum(const std::uint8_t* bytes, std::size_t count) {
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < count; ++i) sum += bytes[i] < 128 ? bytes[i] : 256 - bytes[i];
    return sum;
}

}  // namespace

void FilterRow(RowFilter filter, const std::uint8_t* row, const std::uint8_t* above, std::size_t rowBytes,
               std::uint8_t* out) {
    constexpr std::size_t bpp = kBytesPerPixel;
    *out++ = std::uint8_t(filter);
    const std::size_t head = rowBytes < bpp ? rowBytes : bpp;  // bytes with no left neighbour
    switch (filter) {
        case RowFilter::None:
            std::memcpy(out, row, rowBytes);
            break;
        case RowFilter::Sub:
            std::memcpy(out, row, head);
            for (std::size_t i = bpp; i < rowBytes; ++i) out[i] = std::uint8_t(row[i] - row[i - bpp]);
            break;
        case RowFilter::Up:
            for (std::size_t i = 0; i < rowBytes; ++i) out[i] = std::uint8_t(row[i] - above[i]);
            break;
        case RowFilter::Average:
            for (std::size_t i = 0; i < head; ++i) out[i] = std::uint8_t(row[i] - (above[i] >> 1));
            for (std::size_t i = bpp; i < rowBytes; ++i) {
                out[i] = std::uint8_t(row[i] - ((row[i - bpp] + above[i]) >> 1));
            }
            break;
        case RowFilter::Paeth:
            // With no left neighbour the predictor is the byte above.
            for (std::size_t i = 0; i < head; ++i) out[i] = std::uint8_t(row[i] - above[i]);
            for (std::size_t i = bpp; i < rowBytes; ++i) {
                out[i] = std::uint8_t(row[i] - Paeth(row[i - bpp], above[i], above[i - bpp]));
            }
            break;
    }
}

RowFilter FilterRowAdaptive(const std::uint8_t* row, const std::uint8_t* above, std::size_t rowBytes,
                            std::uint8_t* out, std::uint8_t* scratch) {
    // The best row so far is in `out`; each candidate is made in `scratch`
    // and the two buffers trade places when it wins.
    std::uint8_t* best = out;
    std::uint8_t* candidate = scratch;
    FilterRow(RowFilter::None, row, above, rowBytes, best);
    RowFilter bestFilter = RowFilter::None;
    std::uint64_t bestCost = SignedMagnitudeSum(best + 1, rowBytes);
    for (RowFilter filter : {RowFilter::Sub, RowFilter::Up, RowFilter::Average, RowFilter::Paeth}) {
        FilterRow(filter, row, above, rowBytes, candidate);
        const std::uint64_t cost = SignedMagnitudeSum(candidate + 1, rowBytes);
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
