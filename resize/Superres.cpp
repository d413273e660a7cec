#include "resize/Superres.h"

#include <algorithm>
#include <vector>

#include "resize/RowSchedule.h"
#include "resize/SmoothResize.h"
#include "resize/SuperresBuckets.h"
#include "resize/SuperresKernels.h"
#include "resize/SuperresReference.h"

namespace {

// A luma plane with its edge pixels repeated into a margin on every side, so
// that the gradients, the tensor window and the kernels' whole-vector loads
// read inside it without clamping.
class PaddedPlane {
public:
    PaddedPlane(std::int32_t width, std::int32_t height, int margin)
        : width_(width),
          height_(height),
          margin_(margin),
          stride_(std::int64_t(width) + 2 * margin + 16),
          bytes_(std::size_t(stride_) * std::size_t(std::int64_t(height) + 2 * margin)) {}

    std::uint8_t* Row(std::int64_t y) { return bytes_.data() + std::size_t((y + margin_) * stride_ + margin_); }
    // Repeats row y's first and last pixels into its margins.
    void FillSides(std::int64_t y) {
        std::uint8_t* row = Row(y);
        std::fill(row - margin_, row, row[0]);
        std::fill(row + width_, row - margin_ + stride_, row[width_ - 1]);
    }
    // Repeats the first and last rows into the margins above and below.
    void FillTopAndBottom() {
        for (int k = 1; k <= margin_; ++k) {
            std::copy_n(Row(0) - margin_, stride_, Row(-k) - margin_);
            std::copy_n(Row(height_ - 1) - margin_, stride_, Row(height_ - 1 + k) - margin_);
        }
    }

private:
    std::int32_t width_, height_;
    int margin_;
    std::int64_t stride_;
    std::vector<std::uint8_t> bytes_;
};

int MarginFor(const SuperresWeights& w) { return std::max(w.windowRadius + 1, w.patch / 2) + 1; }

platform::RowBands SplitFor(const SuperresWeights& w, std::int32_t width, std::int32_t height) {
    // About a quarter of a multiply-add per tap and pixel, against the bytes of a copy.
    return RowBandsFor(height, std::int64_t(width) * height * std::max(4, w.Taps() / 4));
}

// The buckets of a band's rows, top to bottom: the tensor's products summed
// per column over the window's rows, updated by one row in and one out per
// row, then summed across the window while walking the row.
class BucketRows {
public:
    BucketRows(const SuperresWeights& w, PaddedPlane& plane, std::int32_t width)
        : w_(w),
          plane_(plane),
          width_(width),
          columns_(std::size_t(width) + 2 * std::size_t(w.windowRadius)),
          a_(columns_),
          b_(columns_),
          c_(columns_) {}

    void Start(std::int32_t y) {
        std::fill(a_.begin(), a_.end(), 0);
        std::fill(b_.begin(), b_.end(), 0);
        std::fill(c_.begin(), c_.end(), 0);
        for (int dy = -w_.windowRadius; dy <= w_.windowRadius; ++dy) AddRow(std::int64_t(y) + dy, 1);
        y_ = y;
    }
    // Row y_'s buckets into `buckets` (width values); then moves to the next row.
    void Next(std::uint16_t* buckets) {
        const int r = w_.windowRadius;
        SuperresTensor t;
        for (int i = 0; i < 2 * r + 1; ++i) {
            t.a += a_[std::size_t(i)];
            t.b += b_[std::size_t(i)];
            t.c += c_[std::size_t(i)];
        }
        const int rowPhase = 2 * (y_ & 1);
        for (std::int32_t x = 0; x < width_; ++x) {
            buckets[x] = std::uint16_t(SuperresBucket(w_, t, (x & 1) + rowPhase));
            const std::size_t in = std::size_t(x) + 2 * std::size_t(r) + 1, out = std::size_t(x);
            if (in < columns_) {
                t.a += a_[in] - a_[out];
                t.b += b_[in] - b_[out];
                t.c += c_[in] - c_[out];
            }
        }
        AddRow(std::int64_t(y_) + 1 + r, 1);
        AddRow(std::int64_t(y_) - r, -1);
        ++y_;
    }

private:
    void AddRow(std::int64_t py, int sign) {
        const std::uint8_t* row = plane_.Row(py);
        const std::uint8_t* up = plane_.Row(py - 1);
        const std::uint8_t* down = plane_.Row(py + 1);
        const int r = w_.windowRadius;
        for (std::size_t i = 0; i < columns_; ++i) {
            const std::int64_t x = std::int64_t(i) - r;
            const std::int32_t gx = row[x + 1] - row[x - 1], gy = down[x] - up[x];
            a_[i] += sign * gx * gx;
            b_[i] += sign * gx * gy;
            c_[i] += sign * gy * gy;
        }
    }

    const SuperresWeights& w_;
    PaddedPlane& plane_;
    std::int32_t width_;
    std::size_t columns_;
    std::vector<std::int32_t> a_, b_, c_;
    std::int32_t y_ = 0;
};

// Runs apply(y, refined) for every row y of the plane's picture, with
// refined its refined luma (width bytes), in bands on the shared threads.
template <class Apply>
void RefinePadded(const SuperresWeights& w, int set, PaddedPlane& plane, std::int32_t width, std::int32_t height,
                  Apply&& apply) {
    const SuperresFilterTable table = MakeSuperresFilterTable(w, set);
    const SuperresKernels kernels = ChosenSuperresKernels();
    const int radius = w.patch / 2;
    struct Scratch {
        BucketRows bucketRows;
        std::vector<std::int32_t> sums;
        std::vector<std::uint16_t> buckets;
        std::vector<std::uint8_t> refined, low, high;
        std::vector<const std::uint8_t*> rows;
    };
    const platform::RowBands split = SplitFor(w, width, height);
    platform::PerSlot<Scratch> scratch(split.threads);
    auto band = [&](int slot, std::int32_t firstRow, std::int32_t endRow) {
        Scratch& s = scratch.Get(slot, [&] {
            return Scratch{BucketRows(w, plane, width),
                           std::vector<std::int32_t>(std::size_t(width)),
                           std::vector<std::uint16_t>(std::size_t(width)),
                           std::vector<std::uint8_t>(std::size_t(width)),
                           std::vector<std::uint8_t>(std::size_t(width) + 2),
                           std::vector<std::uint8_t>(std::size_t(width) + 2),
                           std::vector<const std::uint8_t*>(std::size_t(w.patch))};
        });
        s.bucketRows.Start(firstRow);
        for (std::int32_t y = firstRow; y < endRow; ++y) {
            s.bucketRows.Next(s.buckets.data());
            for (int k = 0; k < w.patch; ++k) s.rows[std::size_t(k)] = plane.Row(std::int64_t(y) - radius + k) - radius;
            kernels.filterRow(table, s.rows.data(), s.buckets.data(), width, s.sums.data());
            const std::int32_t half = 1 << (w.weightBits - 1);
            const std::uint8_t* up = plane.Row(std::int64_t(y) - 1);
            const std::uint8_t* row = plane.Row(y);
            const std::uint8_t* down = plane.Row(std::int64_t(y) + 1);
            // The range of each column's three pixels, from column -1 to width.
            for (std::int32_t x = -1; x <= width; ++x) {
                s.low[std::size_t(x + 1)] = std::min({up[x], row[x], down[x]});
                s.high[std::size_t(x + 1)] = std::max({up[x], row[x], down[x]});
            }
            for (std::int32_t x = 0; x < width; ++x) {
                const std::size_t i = std::size_t(x);
                const int low = std::min({s.low[i], s.low[i + 1], s.low[i + 2]});
                const int high = std::max({s.high[i], s.high[i + 1], s.high[i + 2]});
                s.refined[i] = std::uint8_t(std::clamp((s.sums[i] + half) >> w.weightBits, low, high));
            }
            apply(y, s.refined.data());
        }
    };
    platform::ForEachRowBand(height, split, band);
}

PaddedPlane PadPlane(const SuperresWeights& w, const std::uint8_t* plane, std::int32_t stride, std::int32_t width,
                     std::int32_t height) {
    PaddedPlane padded(width, height, MarginFor(w));
    for (std::int32_t y = 0; y < height; ++y) {
        std::copy_n(plane + std::size_t(y) * std::size_t(stride), width, padded.Row(y));
        padded.FillSides(y);
    }
    padded.FillTopAndBottom();
    return padded;
}

// Moves each colour byte of pixel x of the row by refined[x] - luma[x].
void ApplyLuma(std::uint8_t* pixels, const std::uint8_t* refined, const std::uint8_t* luma, std::int32_t width) {
    for (std::int32_t x = 0; x < width; ++x) {
        const int change = int(refined[x]) - int(luma[x]);
        for (int c = 0; c < 3; ++c) {
            std::uint8_t& byte = pixels[3 * std::size_t(x) + std::size_t(c)];
            byte = std::uint8_t(std::clamp(int(byte) + change, 0, 255));
        }
    }
}

// The learned step of one x2 stage, on the stage's picture in place.
void RefineStage(std::uint8_t* pixels, std::int32_t stride, std::int32_t width, std::int32_t height,
                 const SuperresWeights& w, int set, SuperresPath path) {
    auto rowOf = [&](std::int64_t y) { return pixels + std::size_t(y) * std::size_t(stride); };
    if (path == SuperresPath::Reference) {
        std::vector<std::uint8_t> luma(std::size_t(width) * std::size_t(height)), refined(luma.size());
        for (std::int32_t y = 0; y < height; ++y) {
            const std::uint8_t* p = rowOf(y);
            for (std::int32_t x = 0; x < width; ++x) {
                luma[std::size_t(y) * std::size_t(width) + std::size_t(x)] =
                    std::uint8_t(SuperresLuma(p[3 * x], p[3 * x + 1], p[3 * x + 2]));
            }
        }
        SuperresRefinePlaneReference(w, set, luma.data(), width, width, height, refined.data(), width);
        for (std::int32_t y = 0; y < height; ++y) {
            const std::size_t at = std::size_t(y) * std::size_t(width);
            ApplyLuma(rowOf(y), refined.data() + at, luma.data() + at, width);
        }
        return;
    }
    PaddedPlane plane(width, height, MarginFor(w));
    platform::ForEachRowBand(height, RowBandsFor(height, 4 * std::int64_t(width) * height),
                             [&](int, std::int32_t firstRow, std::int32_t endRow) {
                                 for (std::int32_t y = firstRow; y < endRow; ++y) {
                                     const std::uint8_t* p = rowOf(y);
                                     std::uint8_t* l = plane.Row(y);
                                     for (std::int32_t x = 0; x < width; ++x) {
                                         l[x] = std::uint8_t(SuperresLuma(p[3 * x], p[3 * x + 1], p[3 * x + 2]));
                                     }
                                     plane.FillSides(y);
                                 }
                             });
    plane.FillTopAndBottom();
    RefinePadded(w, set, plane, width, height, [&](std::int32_t y, const std::uint8_t* refined) {
        ApplyLuma(rowOf(y), refined, plane.Row(y), width);
    });
}

}  // namespace

void SuperresRefinePlane(const SuperresWeights& w, int set, const std::uint8_t* base, std::int32_t stride,
                         std::int32_t width, std::int32_t height, std::uint8_t* out, std::int32_t outStride,
                         SuperresPath path) {
    if (path == SuperresPath::Reference) {
        SuperresRefinePlaneReference(w, set, base, stride, width, height, out, outStride);
        return;
    }
    PaddedPlane plane = PadPlane(w, base, stride, width, height);
    RefinePadded(w, set, plane, width, height, [&](std::int32_t y, const std::uint8_t* refined) {
        std::copy_n(refined, width, out + std::size_t(y) * std::size_t(outStride));
    });
}

void SuperresResize(const PixelView& source, const PixelView& target, const ResizeGeometry& g,
                    const SuperresWeights& weights, SuperresPath path) {
    if (g.targetWidth <= g.sourceWidth || g.targetHeight <= g.sourceHeight) {
        SmoothResize(source, target, g, SmoothFilter::Lanczos3);
        return;
    }
    int stages = 1;
    while (stages < 3 && ((std::int64_t(g.sourceWidth) << stages) < g.targetWidth ||
                          (std::int64_t(g.sourceHeight) << stages) < g.targetHeight)) {
        ++stages;
    }
    std::vector<std::uint8_t> held[2];
    PixelView current = source;
    std::int32_t width = g.sourceWidth, height = g.sourceHeight, stride = g.sourceStride;
    for (int s = 0; s < stages; ++s) {
        const std::int32_t nextWidth = 2 * width, nextHeight = 2 * height;
        const bool isTarget = s + 1 == stages && nextWidth == g.targetWidth && nextHeight == g.targetHeight;
        PixelView next = target;
        std::int32_t nextStride = g.targetStride;
        if (!isTarget) {
            nextStride = (3 * nextWidth + 3) / 4 * 4;
            std::vector<std::uint8_t>& buffer = held[s % 2];
            buffer.assign(std::size_t(nextStride) * std::size_t(nextHeight), 0);
            next = PixelView{buffer.data()};
        }
        SmoothResize(current, next, {width, height, stride, nextWidth, nextHeight, nextStride}, SmoothFilter::Lanczos3);
        RefineStage(next.data, nextStride, nextWidth, nextHeight, weights, std::min(s, weights.sets - 1), path);
        current = next;
        width = nextWidth, height = nextHeight, stride = nextStride;
    }
    if (width != g.targetWidth || height != g.targetHeight) {
        SmoothResize(current, target, {width, height, stride, g.targetWidth, g.targetHeight, g.targetStride},
                     SmoothFilter::Lanczos3);
    }
}

std::shared_ptr<CImage> ResizeImageSuperres(const CImage& Source, std::int32_t NewWidth, std::int32_t NewHeight,
                                            const SuperresWeights& weights, SuperresPath path) {
    auto target = std::make_shared<CImage>();
    const bool drawn = Source.Pointer() != nullptr;
    const bool created =
        drawn ? target->CreateNewImageForOverwrite(NewWidth, NewHeight) : target->CreateNewImage(NewWidth, NewHeight);
    if (!created || !drawn) return target;
    PixelView sourceView = PixelView::Over(Source);
    PixelView targetView = PixelView::Over(*target);
    const ResizeGeometry geometry{Source.Width(),  Source.Height(),  Source.Stride(),
                                  target->Width(), target->Height(), target->Stride()};
    SuperresResize(sourceView, targetView, geometry, weights, path);
    sourceView.Release();
    targetView.Release();
    return target;
}

std::shared_ptr<CImage> ResizeImageSuperres(const CImage& Source, std::int32_t NewWidth, std::int32_t NewHeight) {
    if (NewWidth <= Source.Width() || NewHeight <= Source.Height()) {
        return ResizeImageSmooth(Source, NewWidth, NewHeight, SmoothFilter::Lanczos3);
    }
    return ResizeImageSuperres(Source, NewWidth, NewHeight, ActiveSuperresWeights());
}

void SuperresPlaneBuckets(const SuperresWeights& w, const std::uint8_t* plane, std::int32_t stride, std::int32_t width,
                          std::int32_t height, std::uint16_t* buckets) {
    PaddedPlane padded = PadPlane(w, plane, stride, width, height);
    BucketRows rows(w, padded, width);
    rows.Start(0);
    for (std::int32_t y = 0; y < height; ++y) rows.Next(buckets + std::size_t(y) * std::size_t(width));
}
