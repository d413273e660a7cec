// The schedule of StretchPixels: which target rows and columns are drawn,
// in which order the two separable passes run, how intermediate rows are
// cached, and how rows are shared among threads. The arithmetic lives in
// stretch_axis (weights) and stretch_hwy (row kernels); nothing here changes
// a result, so every thread count and instruction set gives the same bytes.
//
// Two orders are used, whichever does less work for the ratio:
//  - rows first: each target row combines its source rows over the needed
//    columns into one intermediate row, which the column pass then reduces
//    (cheap when the picture shrinks vertically);
//  - columns first: each source row is scaled horizontally once into a small
//    ring of intermediate rows, and each target row blends the ring's rows
//    (cheap when the picture grows vertically).
#include "platform/stretch.h"

#include <omp.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/stretch_axis.h"
#include "platform/stretch_kernels.h"

namespace platform {
namespace {

std::uint8_t* RowOf(const Surface& s, std::int64_t y) { return s.bits + std::size_t(y) * std::size_t(s.stride); }

// Per output byte of a column pass: the offset of its first tap inside a row
// that starts at source pixel `x.sourceBegin`, and its weights, tap-major so
// each tap's weights are contiguous for the vector loads.
struct ColumnTables {
    std::vector<std::int32_t> offsets;
    std::vector<std::int32_t> weights;
    std::size_t count = 0;
};

ColumnTables MakeColumnTables(const AxisWeights& x) {
    ColumnTables tables;
    tables.count = 3 * std::size_t(x.end - x.begin);
    tables.offsets.resize(tables.count);
    tables.weights.resize(tables.count * std::size_t(x.taps));
    for (int t = x.begin; t < x.end; ++t) {
        const std::size_t column = std::size_t(t - x.begin);
        const std::int32_t* w = x.WeightsOf(t);
        for (int c = 0; c < 3; ++c) {
            const std::size_t i = 3 * column + std::size_t(c);
            tables.offsets[i] = 3 * (x.FirstOf(t) - x.sourceBegin) + c;
            for (int tap = 0; tap < x.taps; ++tap) tables.weights[std::size_t(tap) * tables.count + i] = w[tap];
        }
    }
    return tables;
}

struct HalftonePlan {
    const Surface* target;
    const Surface* source;
    AxisWeights x, y;
    ColumnTables columns;
    StretchKernels kernels;
    std::size_t spanBytes;  // bytes of a source row that the column pass reads
};

// Rows first: one intermediate row per target row.
void DrawRowsFirst(const HalftonePlan& p, int rowBegin, int rowEnd) {
    std::vector<std::int32_t> intermediate(p.spanBytes);
    std::vector<const std::uint8_t*> rows(std::size_t(p.y.taps));
    for (int t = rowBegin; t < rowEnd; ++t) {
        const std::int32_t first = p.y.FirstOf(t);
        for (int k = 0; k < p.y.taps; ++k) rows[std::size_t(k)] = RowOf(*p.source, first + k) + 3 * std::size_t(p.x.sourceBegin);
        p.kernels.verticalFromBytes(rows.data(), p.y.WeightsOf(t), p.y.taps, p.spanBytes, intermediate.data());
        p.kernels.horizontalToBytes(intermediate.data(), p.columns.offsets.data(), p.columns.weights.data(), p.x.taps,
                                    p.columns.count, RowOf(*p.target, t) + 3 * std::size_t(p.x.begin));
    }
}

// Columns first: a ring of y.taps horizontally scaled source rows; source row
// r lives in slot r % taps. Rows are visited so that their first source row
// never decreases, so a ring row is computed once and dropped when passed.
void DrawColumnsFirst(const HalftonePlan& p, int rowBegin, int rowEnd) {
    const std::size_t taps = std::size_t(p.y.taps);
    std::vector<std::int32_t> ring(taps * p.columns.count);
    std::vector<std::uint8_t> padded;  // a source row copy with room for the gathers' over-read
    std::vector<const std::int32_t*> rows(taps);
    std::int64_t nextRow = -1;  // rows below this are in the ring already (or skipped)
    const int step = p.y.mirrored ? -1 : 1;
    const int start = p.y.mirrored ? rowEnd - 1 : rowBegin;
    for (int n = 0, t = start; n < rowEnd - rowBegin; ++n, t += step) {
        const std::int64_t first = p.y.FirstOf(t);
        for (std::int64_t r = std::max(nextRow, first); r < first + std::int64_t(taps); ++r) {
            const std::uint8_t* src = RowOf(*p.source, r) + 3 * std::size_t(p.x.sourceBegin);
            // The gathers read up to 3 bytes past the span: fine inside the
            // bitmap's memory, otherwise read from a padded copy.
            const std::size_t readEnd = 3 * std::size_t(p.x.sourceBegin) + p.spanBytes + 3;
            if (r == p.source->height - 1 && readEnd > std::size_t(p.source->stride)) {
                padded.assign(p.spanBytes + 3, 0);
                std::memcpy(padded.data(), src, p.spanBytes);
                src = padded.data();
            }
            p.kernels.horizontalFromBytes(src, p.columns.offsets.data(), p.columns.weights.data(), p.x.taps,
                                          p.columns.count, ring.data() + std::size_t(r % std::int64_t(taps)) * p.columns.count);
        }
        nextRow = std::max(nextRow, first + std::int64_t(taps));
        for (std::size_t k = 0; k < taps; ++k) rows[k] = ring.data() + std::size_t((first + std::int64_t(k)) % std::int64_t(taps)) * p.columns.count;
        p.kernels.verticalToBytes(rows.data(), p.y.WeightsOf(t), p.y.taps, p.columns.count,
                                  RowOf(*p.target, t) + 3 * std::size_t(p.x.begin));
    }
}

// Below this many multiply-adds a stretch runs on the calling thread alone.
constexpr double kWorkPerThread = 1 << 20;
constexpr int kMinRowsPerBand = 4;
// A gathered tap costs about twice a contiguous one.
constexpr double kGatherCost = 2.0;

void DrawHalftone(const Surface& target, const Surface& source, const AxisGeometry& gx, const AxisGeometry& gy) {
    HalftonePlan p{&target, &source, MakeAxisWeights(gx), MakeAxisWeights(gy), {}, ChosenStretchKernels(), 0};
    if (p.x.empty() || p.y.empty()) return;
    p.columns = MakeColumnTables(p.x);
    p.spanBytes = 3 * std::size_t(p.x.sourceEnd - p.x.sourceBegin);

    const double rows = p.y.end - p.y.begin, sourceRows = p.y.sourceEnd - p.y.sourceBegin;
    const double outBytes = double(p.columns.count), kx = p.x.taps, ky = p.y.taps;
    const double rowsFirstWork = rows * double(p.spanBytes) * ky + rows * outBytes * kx * kGatherCost;
    const double columnsFirstWork = sourceRows * outBytes * kx * kGatherCost + rows * outBytes * ky;
    const bool rowsFirst = rowsFirstWork <= columnsFirstWork;
    const double work = std::min(rowsFirstWork, columnsFirstWork);

    int bands = std::min<int>(omp_get_max_threads(), int(work / kWorkPerThread));
    bands = std::max(1, std::min(bands, int(rows) / kMinRowsPerBand));
    const int first = p.y.begin, count = p.y.end - p.y.begin;
#pragma omp parallel for schedule(static, 1) num_threads(bands) if (bands > 1)
    for (int band = 0; band < bands; ++band) {
        const int bandBegin = first + int(std::int64_t(count) * band / bands);
        const int bandEnd = first + int(std::int64_t(count) * (band + 1) / bands);
        if (rowsFirst) {
            DrawRowsFirst(p, bandBegin, bandEnd);
        } else {
            DrawColumnsFirst(p, bandBegin, bandEnd);
        }
    }
}

// Drawn target indices of the nearest-pixel rule and their source indices.
struct NearestAxis {
    int begin = 0, end = 0;
    std::vector<std::int32_t> source;  // per drawn index
};

NearestAxis MakeNearestAxis(const AxisGeometry& g) {
    NearestAxis a;
    const std::int64_t lo = std::max<std::int64_t>(0, g.destStart);
    const std::int64_t hi = std::min<std::int64_t>(g.targetSize, g.destStart + g.destSize);
    int begin = int(lo), end = int(std::max(lo, hi));
    auto inside = [&](int t) { const std::int64_t s = CentreSource(g, t); return s >= 0 && s < g.sourceSize; };
    while (begin < end && !inside(begin)) ++begin;
    while (end > begin && !inside(end - 1)) --end;
    a.begin = begin;
    a.end = end;
    for (int t = begin; t < end; ++t) a.source.push_back(std::int32_t(CentreSource(g, t)));
    return a;
}

void DrawNearest(const Surface& target, const Surface& source, const AxisGeometry& gx, const AxisGeometry& gy) {
    const NearestAxis x = MakeNearestAxis(gx), y = MakeNearestAxis(gy);
    for (int t = y.begin; t < y.end; ++t) {
        const std::uint8_t* in = RowOf(source, y.source[std::size_t(t - y.begin)]);
        std::uint8_t* out = RowOf(target, t);
        for (int u = x.begin; u < x.end; ++u) {
            std::memcpy(out + 3 * std::size_t(u), in + 3 * std::size_t(x.source[std::size_t(u - x.begin)]), 3);
        }
    }
}

bool IsIdentity(const AxisGeometry& g) { return g.destSize == g.srcSize && !g.mirrored; }

// Target indices [begin, end) of a 1:1 axis and the source index of `begin`.
struct CopyRange {
    std::int64_t begin, end, sourceOfBegin;
};

CopyRange IdentityRange(const AxisGeometry& g) {
    const std::int64_t shift = g.srcStart - g.destStart;  // source index = target index + shift
    const std::int64_t begin = std::max({std::int64_t(0), g.destStart, -shift});
    const std::int64_t end = std::min({std::int64_t(g.targetSize), g.destStart + g.destSize, g.sourceSize - shift});
    return {begin, std::max(begin, end), begin + shift};
}

void CopyPixels(const Surface& target, const Surface& source, const AxisGeometry& gx, const AxisGeometry& gy) {
    const CopyRange x = IdentityRange(gx), y = IdentityRange(gy);
    const std::size_t bytes = 3 * std::size_t(x.end - x.begin);
    for (std::int64_t t = y.begin; t < y.end; ++t) {
        std::memcpy(RowOf(target, t) + 3 * std::size_t(x.begin),
                    RowOf(source, t - y.begin + y.sourceOfBegin) + 3 * std::size_t(x.sourceOfBegin), bytes);
    }
}

}  // namespace

void StretchPixels(const Surface& target, StretchRect dest, const Surface& source, StretchRect src, bool halftone) {
    if (dest.width == 0 || dest.height == 0 || src.width == 0 || src.height == 0) return;
    if (target.bits == nullptr || source.bits == nullptr || target.width <= 0 || target.height <= 0 ||
        source.width <= 0 || source.height <= 0) {
        return;
    }
    // Drawing a bitmap onto itself: read from a copy so that no pass sees
    // pixels it has already written.
    if (source.bits == target.bits) {
        std::vector<std::uint8_t> copy(source.bits, source.bits + std::size_t(source.stride) * std::size_t(source.height));
        Surface snapshot = source;
        snapshot.bits = copy.data();
        StretchPixels(target, dest, snapshot, src, halftone);
        return;
    }
    const AxisGeometry gx = MakeAxisGeometry(dest.x, dest.width, src.x, src.width, target.width, source.width);
    const AxisGeometry gy = MakeAxisGeometry(dest.y, dest.height, src.y, src.height, target.height, source.height);
    if (IsIdentity(gx) && IsIdentity(gy)) {
        CopyPixels(target, source, gx, gy);
    } else if (halftone) {
        DrawHalftone(target, source, gx, gy);
    } else {
        DrawNearest(target, source, gx, gy);
    }
}

}  // namespace platform
