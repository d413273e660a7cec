// The schedule of StretchPixels: which target rows and columns are drawn,
// in which order the two separable passes run, how intermediate rows are
// cached, and how rows are shared among threads. The arithmetic lives in
// StretchAxis (weights) and StretchKernels (row kernels); nothing here changes
// a result, so every thread count and instruction set gives the same bytes.
//
// Two orders are used, whichever does less work for the ratio:
//  - rows first: each target row combines its source rows over the needed
//    columns into one intermediate row, which the column pass then reduces
//    (cheap when the picture shrinks vertically);
//  - columns first: each source row is scaled horizontally once into a small
//    ring of intermediate rows, and each target row blends the ring's rows
//    (cheap when the picture grows vertically).
// Three shortcuts give the same bytes faster: a target row whose source rows
// and weights equal its predecessor's is copied; a column pass with at most
// two taps uses byte shuffles instead of gathers; and a reduction by 2, 4, 8
// or 16 on whole pixels, where all weights are equal, sums blocks in 16 bits.
// A 1:1 stretch is a plain copy; the nearest-pixel modes copy pixels by table.
#include "platform/gdi/Stretch.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/gdi/StretchAxis.h"
#include "platform/gdi/StretchKernels.h"
#include "platform/gdi/StretchSchedule.h"
#include "platform/parallel/RowBands.h"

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

// The gather-free form of a columns-first pass with at most two taps: groups
// of four outputs whose taps all lie in one 16-byte window (see
// horizontalPairsFromBytes). Not usable when some group's taps spread wider.
struct PairTables {
    bool usable = false;
    std::size_t groups = 0;  // a multiple of 2, so wide vectors take two at a time
    std::vector<std::int32_t> windowStart;
    std::vector<std::uint8_t> shuffle;
    std::vector<std::int16_t> weights;
    std::size_t readBytes = 0;  // bytes read from the row's start
};

PairTables MakePairTables(const AxisWeights& x, const ColumnTables& columns) {
    PairTables p;
    if (x.taps > 2) return p;
    constexpr std::uint8_t kZero = 0x80;
    p.groups = (columns.count + 7) / 8 * 2;
    p.windowStart.assign(p.groups, 0);
    p.shuffle.assign(16 * p.groups, kZero);
    p.weights.assign(8 * p.groups, 0);
    p.readBytes = 16;
    for (std::size_t g = 0; g * 4 < columns.count; ++g) {
        const std::size_t lanes = std::min<std::size_t>(4, columns.count - 4 * g);
        std::int32_t lo = columns.offsets[4 * g], hi = lo;
        for (std::size_t m = 0; m < lanes; ++m) {
            lo = std::min(lo, columns.offsets[4 * g + m]);
            hi = std::max(hi, columns.offsets[4 * g + m] + 3 * (x.taps - 1));
        }
        if (hi - lo > 15) return PairTables{};
        p.windowStart[g] = lo;
        p.readBytes = std::max(p.readBytes, std::size_t(lo) + 16);
        for (std::size_t m = 0; m < lanes; ++m) {
            const std::size_t i = 4 * g + m;
            for (int tap = 0; tap < x.taps; ++tap) {
                p.shuffle[16 * g + 4 * m + 2 * std::size_t(tap)] = std::uint8_t(columns.offsets[i] + 3 * tap - lo);
                p.weights[8 * g + 2 * m + std::size_t(tap)] =
                    std::int16_t(columns.weights[std::size_t(tap) * columns.count + i]);
            }
        }
    }
    p.usable = true;
    return p;
}

// Two target rows with the same source rows and weights are the same bytes:
// the second is copied from the first (a large enlargement repeats most rows).
bool SameRowRecipe(const AxisWeights& y, int a, int b) {
    return y.FirstOf(a) == y.FirstOf(b) && std::equal(y.WeightsOf(a), y.WeightsOf(a) + y.taps, y.WeightsOf(b));
}

void CopyTargetRow(const Surface& target, const AxisWeights& x, int from, int to) {
    std::memcpy(RowOf(target, to) + 3 * std::size_t(x.begin), RowOf(target, from) + 3 * std::size_t(x.begin),
                3 * std::size_t(x.end - x.begin));
}

struct HalftonePlan {
    const Surface* target;
    const Surface* source;
    AxisWeights x, y;
    ColumnTables columns;
    PairTables pairs;
    StretchKernels kernels;
    std::size_t spanBytes;  // bytes of a source row that the column pass reads
};

// Rows first: one intermediate row per target row.
void DrawRowsFirst(const HalftonePlan& p, int rowBegin, int rowEnd) {
    std::vector<std::int32_t> intermediate(p.spanBytes);
    std::vector<const std::uint8_t*> rows(std::size_t(p.y.taps));
    for (int t = rowBegin; t < rowEnd; ++t) {
        if (t > rowBegin && SameRowRecipe(p.y, t - 1, t)) {
            CopyTargetRow(*p.target, p.x, t - 1, t);
            continue;
        }
        const std::int32_t first = p.y.FirstOf(t);
        for (int k = 0; k < p.y.taps; ++k)
            rows[std::size_t(k)] = RowOf(*p.source, first + k) + 3 * std::size_t(p.x.sourceBegin);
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
    const std::size_t rowLength = p.pairs.usable ? 4 * p.pairs.groups : p.columns.count;
    std::vector<std::int32_t> ring(taps * rowLength);
    std::vector<std::uint8_t> padded;  // a source row copy with room for the over-read
    std::vector<const std::int32_t*> rows(taps);
    // The kernels read a little past the span (3 bytes for the gathers, up to
    // a 16-byte window for the pairs): fine inside the bitmap's memory.
    const std::size_t readBytes = p.pairs.usable ? p.pairs.readBytes : p.spanBytes + 3;
    const std::size_t bitmapBytes = std::size_t(p.source->stride) * std::size_t(p.source->height);
    std::int64_t nextRow = -1;  // rows below this are in the ring already (or skipped)
    const int step = p.y.mirrored ? -1 : 1;
    const int start = p.y.mirrored ? rowEnd - 1 : rowBegin;
    for (int n = 0, t = start; n < rowEnd - rowBegin; ++n, t += step) {
        if (n > 0 && SameRowRecipe(p.y, t - step, t)) {
            CopyTargetRow(*p.target, p.x, t - step, t);
            continue;
        }
        const std::int64_t first = p.y.FirstOf(t);
        for (std::int64_t r = std::max(nextRow, first); r < first + std::int64_t(taps); ++r) {
            const std::uint8_t* src = RowOf(*p.source, r) + 3 * std::size_t(p.x.sourceBegin);
            if (std::size_t(src - p.source->bits) + readBytes > bitmapBytes) {
                padded.assign(std::max(readBytes, p.spanBytes), 0);
                std::memcpy(padded.data(), src, p.spanBytes);
                src = padded.data();
            }
            std::int32_t* out = ring.data() + std::size_t(r % std::int64_t(taps)) * rowLength;
            if (p.pairs.usable) {
                p.kernels.horizontalPairsFromBytes(src, p.pairs.windowStart.data(), p.pairs.shuffle.data(),
                                                   p.pairs.weights.data(), p.pairs.groups, out);
            } else {
                p.kernels.horizontalFromBytes(src, p.columns.offsets.data(), p.columns.weights.data(), p.x.taps,
                                              p.columns.count, out);
            }
        }
        nextRow = std::max(nextRow, first + std::int64_t(taps));
        for (std::size_t k = 0; k < taps; ++k) {
            rows[k] = ring.data() + std::size_t((first + std::int64_t(k)) % std::int64_t(taps)) * rowLength;
        }
        p.kernels.verticalToBytes(rows.data(), p.y.WeightsOf(t), p.y.taps, p.columns.count,
                                  RowOf(*p.target, t) + 3 * std::size_t(p.x.begin));
    }
}

// A power-of-two box reduction (2, 4, 8 or 16 source pixels per target pixel
// on an axis, or 1:1) whose every footprint covers whole source pixels inside
// the bitmap. Then all weights are equal and the fixed-point formula of
// either pass order reduces exactly to the block sum rounded half up, which
// 16-bit sums compute without gathers.
int BoxFactorLog2(const AxisWeights& a) {
    if (a.mirrored) return -1;
    int log2 = 0;
    while ((1 << log2) < a.taps) ++log2;
    if ((1 << log2) != a.taps || log2 > 4) return -1;
    const std::int32_t equal = kWeightOne >> log2;
    for (int t = a.begin; t < a.end; ++t) {
        if (a.FirstOf(t) != a.FirstOf(a.begin) + a.taps * (t - a.begin)) return -1;
        const std::int32_t* w = a.WeightsOf(t);
        if (!std::all_of(w, w + a.taps, [&](std::int32_t v) { return v == equal; })) return -1;
    }
    return log2;
}

void DrawBox(const HalftonePlan& p, int xLog2, int yLog2, int rowBegin, int rowEnd) {
    const std::size_t nx = std::size_t(1) << xLog2, pixels = std::size_t(p.x.end - p.x.begin);
    const std::size_t span = 3 * nx * pixels;
    std::vector<std::uint16_t> sums(nx > 2 ? span : 0);
    std::vector<std::uint8_t> bytes(nx > 2 ? span : 0);
    std::vector<const std::uint8_t*> rows(std::size_t(p.y.taps));
    for (int t = rowBegin; t < rowEnd; ++t) {
        for (int k = 0; k < p.y.taps; ++k) {
            rows[std::size_t(k)] = RowOf(*p.source, p.y.FirstOf(t) + k) + 3 * std::size_t(p.x.FirstOf(p.x.begin));
        }
        // The first pairing of neighbouring pixels happens while summing rows.
        const std::size_t ahead = nx > 1 ? 3 : 0;
        std::size_t valid = span - ahead;
        std::uint8_t* out = RowOf(*p.target, t) + 3 * std::size_t(p.x.begin);
        const int shift = xLog2 + yLog2;
        if (nx == 2) {
            p.kernels.boxPairsToBytes(rows.data(), p.y.taps, pixels, shift, out);
            continue;
        }
        if (nx == 1) {
            p.kernels.sumRowsToBytes(rows.data(), p.y.taps, valid, ahead, shift, out);
        } else {
            p.kernels.sumRows(rows.data(), p.y.taps, valid, ahead, sums.data());
            for (std::size_t distance = 6; distance < 3 * nx; distance *= 2) {
                valid -= distance;
                p.kernels.addAhead(sums.data(), valid, distance);
            }
            p.kernels.roundToBytes(sums.data(), valid, shift, bytes.data());
        }
        if (nx > 2) p.kernels.pickPixels(bytes.data(), pixels, 3 * nx, out);
    }
}

// Below this many multiply-adds a stretch runs on the calling thread alone.
constexpr double kWorkPerThread = 1 << 20;
// A gathered tap costs about twice a contiguous one.
constexpr double kGatherCost = 2.0;

double RowsFirstWork(const AxisWeights& x, const AxisWeights& y) {
    const double rows = y.end - y.begin, spanBytes = 3.0 * (x.sourceEnd - x.sourceBegin);
    const double outBytes = 3.0 * (x.end - x.begin);
    return rows * spanBytes * y.taps + rows * outBytes * x.taps * kGatherCost;
}

double ColumnsFirstWork(const AxisWeights& x, const AxisWeights& y) {
    const double rows = y.end - y.begin, sourceRows = y.sourceEnd - y.sourceBegin;
    const double outBytes = 3.0 * (x.end - x.begin);
    return sourceRows * outBytes * x.taps * kGatherCost + rows * outBytes * y.taps;
}

void DrawHalftone(const Surface& target, const Surface& source, const AxisGeometry& gx, const AxisGeometry& gy) {
    HalftonePlan p{&target, &source, MakeAxisWeights(gx), MakeAxisWeights(gy), {}, {}, ChosenStretchKernels(), 0};
    if (p.x.empty() || p.y.empty()) return;
    p.spanBytes = 3 * std::size_t(p.x.sourceEnd - p.x.sourceBegin);

    const int xLog2 = BoxFactorLog2(p.x), yLog2 = BoxFactorLog2(p.y);
    const bool box = xLog2 >= 0 && yLog2 >= 0 && xLog2 + yLog2 > 0;
    const bool rowsFirst = ChoosePassOrder(p.x, p.y) == PassOrder::RowsFirst;
    if (!box) p.columns = MakeColumnTables(p.x);
    if (!box && !rowsFirst) p.pairs = MakePairTables(p.x, p.columns);
    const double work = rowsFirst ? RowsFirstWork(p.x, p.y) : ColumnsFirstWork(p.x, p.y);
    const int rows = p.y.end - p.y.begin;

    // The bands allocate their scratch rows themselves; a failure reaches
    // the caller.
    const int first = p.y.begin;
    ForEachRowBand(rows, SplitRows(rows, work, kWorkPerThread), [&](int, int begin, int end) {
        const int bandBegin = first + begin, bandEnd = first + end;
        if (box) {
            DrawBox(p, xLog2, yLog2, bandBegin, bandEnd);
        } else if (rowsFirst) {
            DrawRowsFirst(p, bandBegin, bandEnd);
        } else {
            DrawColumnsFirst(p, bandBegin, bandEnd);
        }
    });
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
    auto inside = [&](int t) {
        const std::int64_t s = CentreSource(g, t);
        return s >= 0 && s < g.sourceSize;
    };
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

PassOrder ChoosePassOrder(const AxisWeights& x, const AxisWeights& y) {
    return RowsFirstWork(x, y) <= ColumnsFirstWork(x, y) ? PassOrder::RowsFirst : PassOrder::ColumnsFirst;
}

void StretchPixels(const Surface& target, StretchRect dest, const Surface& source, StretchRect src, bool halftone) {
    if (dest.width == 0 || dest.height == 0 || src.width == 0 || src.height == 0) return;
    if (target.bits == nullptr || source.bits == nullptr || target.width <= 0 || target.height <= 0 ||
        source.width <= 0 || source.height <= 0) {
        return;
    }
    // Drawing a bitmap onto itself: read from a copy so that no pass sees
    // pixels it has already written.
    if (source.bits == target.bits) {
        std::vector<std::uint8_t> copy(source.bits,
                                       source.bits + std::size_t(source.stride) * std::size_t(source.height));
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
