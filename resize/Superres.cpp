/*
 * Enlarges pictures in stages: each doubles the picture with Lanczos3, then refines its luma with
 * learned filters and moves the colour bytes by the change. SuperresResize runs up to three
 * stages, and a closing plain resize reaches sizes the doublings do not hit. RefineStage copies
 * the luma into a plane whose margins must be complete before RefinePadded starts, since its bands
 * read across each other's rows. Within a band, BucketRows picks a filter for each pixel from the
 * local gradients, and the filtered value is held to a range taken from the original source's
 * luma. The reference path goes through separate plain functions instead.
 */
#include "resize/Superres.h"

#include <algorithm>
#include <new>
#include <vector>

#include "resize/RowSchedule.h"
#include "resize/SmoothResize.h"
#include "resize/SuperresKernels.h"
#include "resize/SuperresReference.h"

namespace {

// A luma plane with its edge pixels repeated into a margin on every side, so
// that the gradients, the tensor window and the kernels' whole-vector loads
// read inside it without clamping.
class PaddedPlane {
public:
    // The 16 extra bytes let a vector load run on past the right margin: width 100 and margin 6
    // give rows of 128 bytes. stride_ must stay declared before bytes_, which is sized from it.
    PaddedPlane(std::int32_t width, std::int32_t height, int margin)
        : width_(width),
          height_(height),
          margin_(margin),
          stride_(std::int64_t(width) + 2 * margin + 16),
          bytes_(std::size_t(stride_) * std::size_t(std::int64_t(height) + 2 * margin)) {}

    // Points at column 0. Rows -margin_ to height_ + margin_ - 1 exist, and columns from -margin_
    // on may be read through the pointer once the fills have run.
    std::uint8_t* Row(std::int64_t y) { return bytes_.data() + std::size_t((y + margin_) * stride_ + margin_); }
    // Repeats row y's first and last pixels into its margins.
    void FillSides(std::int64_t y) {
        // The row's pixels must be in place first. The right fill runs to the end of the stride,
        // over the 16 spare bytes too.
        std::uint8_t* row = Row(y);
        std::fill(row - margin_, row, row[0]);
        std::fill(row + width_, row - margin_ + stride_, row[width_ - 1]);
    }
    // Repeats the first and last rows into the margins above and below.
    void FillTopAndBottom() {
        // Copies whole strides with their side margins, which gives the corners their values;
        // FillSides must therefore have run on the first and last rows.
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

// At an odd height the tensor window reaches windowRadius + 1 rows past the last row, and its
// gradient one row more; the filter patch needs half its size. A radius of 4 with a patch of 11
// gives max(7, 5) + 1 = 8.
int MarginFor(const SuperresWeights& w) { return std::max(w.windowRadius + 3, w.patch / 2) + 1; }

platform::RowBands SplitFor(const SuperresWeights& w, std::int32_t width, std::int32_t height) {
    // About a quarter of a multiply-add per tap and pixel, against the bytes of a copy.
    return RowBandsFor(height, std::int64_t(width) * height * std::max(4, w.Taps() / 4));
}

// The buckets of a band's rows, top to bottom. Each 2 x 2 block of pixels
// shares one tensor (SuperresBuckets.h): the products summed per column over
// the block row's window rows, moved down by two rows in and two out per
// block row, then summed across the window, two columns on per block.
class BucketRows {
public:
    // columns_ spans picture columns -windowRadius to width + windowRadius + 1, so entry i stands
    // for column i - windowRadius. Block counts round up: width 101 has 51 blocks, the last with
    // one column inside the picture.
    BucketRows(const SuperresWeights& w, const SuperresKernels& kernels, PaddedPlane& plane, std::int32_t width)
        : w_(w),
          kernels_(kernels),
          plane_(plane),
          width_(width),
          columns_(std::size_t(width) + 2 * std::size_t(w.windowRadius) + 2),
          a_(columns_),
          b_(columns_),
          c_(columns_),
          blockA_(std::size_t(width + 1) / 2),
          blockB_(blockA_.size()),
          blockC_(blockA_.size()),
          blocks_(blockA_.size()) {}

    // Builds the sums from nothing, so a band can begin at any row and a reused object carries
    // nothing over. An odd y starts inside its block: y = 7 with radius 4 gives block row 6 and
    // window rows 2 to 11.
    void Start(std::int32_t y) {
        std::fill(a_.begin(), a_.end(), 0);
        std::fill(b_.begin(), b_.end(), 0);
        std::fill(c_.begin(), c_.end(), 0);
        blockRow_ = y & ~1;
        for (int dy = -w_.windowRadius; dy <= w_.windowRadius + 1; ++dy) AddRow(std::int64_t(blockRow_) + dy, 1);
        BlockBuckets();
        y_ = y;
    }
    // Row y_'s buckets into `buckets` (width values); then moves to the next row.
    void Next(std::uint16_t* __restrict buckets) {
        // Calls must follow Start one row after another, because the window moves by just one
        // block row. Going from block row 6 to 8 with radius 4, rows 12 and 13 enter and rows 2
        // and 3 leave.
        if ((y_ & ~1) != blockRow_) {
            const int r = w_.windowRadius;
            AddRow(std::int64_t(blockRow_) + r + 2, 1);
            AddRow(std::int64_t(blockRow_) + r + 3, 1);
            AddRow(std::int64_t(blockRow_) - r, -1);
            AddRow(std::int64_t(blockRow_) - r + 1, -1);
            blockRow_ += 2;
            BlockBuckets();
        }
        // The four pixels of a block take consecutive buckets by their phase: a block value of 40
        // gives 40 and 41 on its even row, 42 and 43 on its odd one.
        const int rowPhase = 2 * (y_ & 1);
        const std::int32_t pairs = width_ / 2;
        const std::uint16_t* __restrict blocks = blocks_.data();
        for (std::int32_t k = 0; k < pairs; ++k) {
            buckets[2 * k] = std::uint16_t(blocks[k] + rowPhase);
            buckets[2 * k + 1] = std::uint16_t(blocks[k] + 1 + rowPhase);
        }
        if (width_ % 2 != 0) buckets[width_ - 1] = std::uint16_t(blocks[pairs] + rowPhase);
        ++y_;
    }

private:
    // The phase-0 bucket of every block of the current block row.
    // Each block's window sums first, then their buckets in vectors (the
    // sums, at most 100 x 255^2, fit 32 bits).
    void BlockBuckets() {
        const std::size_t span = 2 * std::size_t(w_.windowRadius) + 2;
        std::int32_t ta = 0, tb = 0, tc = 0;
        for (std::size_t i = 0; i < span; ++i) {
            ta += a_[i];
            tb += b_[i];
            tc += c_[i];
        }
        for (std::size_t block = 0; block < blocks_.size(); ++block) {
            blockA_[block] = ta, blockB_[block] = tb, blockC_[block] = tc;
            const std::size_t out = 2 * block, in = out + span;
            // Fails at the last block of an odd width, where no further two columns exist: width 5
            // and radius 4 have 15 columns, and block 2 would take in entries 14 and 15.
            if (in + 1 < columns_) {
                ta += a_[in] + a_[in + 1] - a_[out] - a_[out + 1];
                tb += b_[in] + b_[in + 1] - b_[out] - b_[out + 1];
                tc += c_[in] + c_[in + 1] - c_[out] - c_[out + 1];
            }
        }
        kernels_.blockBuckets(w_, blockA_.data(), blockB_.data(), blockC_.data(), std::int32_t(blocks_.size()),
                              blocks_.data());
    }
    // Sign 1 adds a row's gradient products and -1 takes them out again. Integer sums make that
    // exact, so moved sums equal fresh ones and a pixel's bucket does not depend on where its band
    // began. The plane must not change in between.
    void AddRow(std::int64_t py, int sign) {
        const std::uint8_t* row = plane_.Row(py);
        const std::uint8_t* up = plane_.Row(py - 1);
        const std::uint8_t* down = plane_.Row(py + 1);
        // From column -r - 1 on, so that the kernel reads from index 0.
        kernels_.tensorRow(row - w_.windowRadius - 1, up - w_.windowRadius, down - w_.windowRadius,
                           std::int32_t(columns_), sign, a_.data(), b_.data(), c_.data());
    }

    const SuperresWeights& w_;
    SuperresKernels kernels_;
    PaddedPlane& plane_;
    std::int32_t width_;
    std::size_t columns_;
    std::vector<std::int32_t> a_, b_, c_;
    std::vector<std::int32_t> blockA_, blockB_, blockC_;
    std::vector<std::uint16_t> blocks_;
    // y_ is the row the next call of Next delivers; blockRow_ is the even row whose window a_, b_
    // and c_ currently hold.
    std::int32_t y_ = 0, blockRow_ = 0;
};

// Runs apply(y, refined) for every row y of the plane's picture, with
// refined its refined luma (width bytes), in bands on the shared threads.
template <class Apply>
void RefinePadded(const SuperresWeights& w, int set, const SuperresPlane& source, int shift, PaddedPlane& plane,
                  std::int32_t width, std::int32_t height, Apply&& apply) {
    const SuperresFilterTable table = MakeSuperresFilterTable(w, set);
    const SuperresKernels kernels = ChosenSuperresKernels();
    const int radius = w.patch / 2;
    struct Scratch {
        BucketRows bucketRows;
        std::vector<std::int32_t> sums;
        std::vector<std::uint16_t> buckets;
        std::vector<std::uint8_t> refined, low, high, columnLow, columnHigh;
        std::vector<const std::uint8_t*> rows;
        std::vector<std::int16_t> wide;
    };
    const platform::RowBands split = SplitFor(w, width, height);
    platform::PerSlot<Scratch> scratch(split.threads);
    auto band = [&](int slot, std::int32_t firstRow, std::int32_t endRow) {
        Scratch& s = scratch.Get(slot, [&] {
            return Scratch{BucketRows(w, kernels, plane, width),
                           std::vector<std::int32_t>(std::size_t(width)),
                           std::vector<std::uint16_t>(std::size_t(width)),
                           std::vector<std::uint8_t>(std::size_t(width)),
                           std::vector<std::uint8_t>(std::size_t(width)),
                           std::vector<std::uint8_t>(std::size_t(width)),
                           std::vector<std::uint8_t>(std::size_t(source.width)),
                           std::vector<std::uint8_t>(std::size_t(source.width)),
                           std::vector<const std::uint8_t*>(std::size_t(w.patch) + 1),
                           {}};
        });
        s.bucketRows.Start(firstRow);
        for (std::int32_t y = firstRow; y < endRow; ++y) {
            s.bucketRows.Next(s.buckets.data());
            // Each pointer starts radius columns left of the picture, so index x is the patch's
            // left edge for pixel x. A patch of 11 at y = 20 takes rows 15 to 25.
            for (int k = 0; k < w.patch; ++k) s.rows[std::size_t(k)] = plane.Row(std::int64_t(y) - radius + k) - radius;
            s.rows[std::size_t(w.patch)] = s.rows[std::size_t(w.patch) - 1];
            kernels.filterRow(table, s.rows.data(), s.buckets.data(), width, s.sums.data(), s.wide);
            // The source's range around each pixel (SuperresSourceRange):
            // its two rows column by column, then two columns.
            const std::int32_t last = source.height - 1, lastColumn = source.width - 1;
            // The source row whose centre lies at or just above that of row y: (y + 0.5) / 2^shift
            // - 0.5, rounded down. At shift 1, y = 1 and y = 2 both give 0, so source rows 0 and 1
            // bound them; y = 0 gives -1, which the clamps turn into row 0 twice.
            const std::int32_t sy = (2 * y + 1 - (1 << shift)) >> (shift + 1);
            const std::uint8_t* top = source.data + std::size_t(std::clamp(sy, 0, last)) * std::size_t(source.stride);
            const std::uint8_t* bottom =
                source.data + std::size_t(std::clamp(sy + 1, 0, last)) * std::size_t(source.stride);
            const std::int32_t columns = source.width;
            std::uint8_t* __restrict columnLow = s.columnLow.data();
            std::uint8_t* __restrict columnHigh = s.columnHigh.data();
            for (std::int32_t i = 0; i < columns; ++i) {
                columnLow[i] = std::min(top[i], bottom[i]);
                columnHigh[i] = std::max(top[i], bottom[i]);
            }
            // Pixels 2i + 1 and 2i + 2 lie between source columns i and i + 1;
            // pixel 0 and the last one at the edge columns alone.
            std::uint8_t* __restrict low = s.low.data();
            std::uint8_t* __restrict high = s.high.data();
            // A doubled picture needs no position worked out per pixel. With 3 source columns the
            // loop writes pixels 1 to 4, and pixels 0 and 5 are set further down.
            if (shift == 1) {
                for (std::int32_t i = 0; i + 1 < columns; ++i) {
                    low[2 * i + 1] = low[2 * i + 2] = std::min(columnLow[i], columnLow[i + 1]);
                    high[2 * i + 1] = high[2 * i + 2] = std::max(columnHigh[i], columnHigh[i + 1]);
                }
            } else {
                for (std::int32_t x = 0; x < width; ++x) {
                    // The same rounding as for sy, across the row: at shift 2, pixels 2 to 5 give
                    // column 0 and pixel 6 gives column 1.
                    const std::int32_t sx = (2 * x + 1 - (1 << shift)) >> (shift + 1);
                    const std::size_t left = std::size_t(std::clamp(sx, 0, lastColumn));
                    const std::size_t right = std::size_t(std::clamp(sx + 1, 0, lastColumn));
                    low[x] = std::min(columnLow[left], columnLow[right]);
                    high[x] = std::max(columnHigh[left], columnHigh[right]);
                }
            }
            // Relies on width being twice the source's columns. A source one column wide skips the
            // loop above, and these assignments then write both pixels.
            if (shift == 1) {
                low[0] = columnLow[0], high[0] = columnHigh[0];
                low[width - 1] = columnLow[lastColumn], high[width - 1] = columnHigh[lastColumn];
            }
            // refineRow widens the range to its fourth row; low itself leaves it as it is.
            const std::uint8_t* widen = shift == 1 ? plane.Row(y) : s.low.data();
            kernels.refineRow(s.sums.data(), w.weightBits, s.low.data(), s.high.data(), widen, width, s.refined.data());
            // Called from several threads at once, so apply may write only what belongs to row y,
            // and must finish with refined before returning, as the next row overwrites it.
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

// The learned step of one x2 stage, on the stage's picture in place.
// The luma of a picture's pixels, as one plane.
std::vector<std::uint8_t> LumaPlane(const std::uint8_t* pixels, std::int32_t stride, std::int32_t width,
                                    std::int32_t height) {
    std::vector<std::uint8_t> luma(std::size_t(width) * std::size_t(height));
    for (std::int32_t y = 0; y < height; ++y) {
        const std::uint8_t* p = pixels + std::size_t(y) * std::size_t(stride);
        for (std::int32_t x = 0; x < width; ++x) {
            luma[std::size_t(y) * std::size_t(width) + std::size_t(x)] =
                std::uint8_t(SuperresLuma(p[3 * x], p[3 * x + 1], p[3 * x + 2]));
        }
    }
    return luma;
}

// The learned step of one x2 stage, on the stage's picture in place; source
// is the luma of the resize's source, which the picture is 2^shift times.
void RefineStage(const SuperresPlane& source, int shift, std::uint8_t* pixels, std::int32_t stride, std::int32_t width,
                 std::int32_t height, const SuperresWeights& w, int set, SuperresPath path) {
    auto rowOf = [&](std::int64_t y) { return pixels + std::size_t(y) * std::size_t(stride); };
    if (path == SuperresPath::Reference) {
        // A copy taken before the pixels change: each pixel is moved by the refined luma less this
        // one.
        const std::vector<std::uint8_t> luma = LumaPlane(pixels, stride, width, height);
        std::vector<std::uint8_t> refined(luma.size());
        SuperresRefinePlaneReference(w, set, source, shift, {luma.data(), width, width, height}, refined.data(), width);
        for (std::int32_t y = 0; y < height; ++y) {
            const std::size_t at = std::size_t(y) * std::size_t(width);
            SuperresApplyRowPlain(rowOf(y), refined.data() + at, luma.data() + at, 0, width);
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
    // Only after all bands are done, as the first and last rows may come from different threads.
    plane.FillTopAndBottom();
    const SuperresKernels kernels = ChosenSuperresKernels();
    // The pixels can be overwritten while other bands still work, because the refinement reads
    // luma from the plane and not from the picture.
    RefinePadded(w, set, source, shift, plane, width, height, [&](std::int32_t y, const std::uint8_t* refined) {
        kernels.applyRow(rowOf(y), refined, plane.Row(y), width);
    });
}

}  // namespace

void SuperresRefinePlane(const SuperresWeights& w, int set, const SuperresPlane& source, const SuperresPlane& base,
                         std::uint8_t* out, std::int32_t outStride, SuperresPath path) {
    if (path == SuperresPath::Reference) {
        SuperresRefinePlaneReference(w, set, source, 1, base, out, outStride);
        return;
    }
    PaddedPlane plane = PadPlane(w, base.data, base.stride, base.width, base.height);
    RefinePadded(w, set, source, 1, plane, base.width, base.height, [&](std::int32_t y, const std::uint8_t* refined) {
        std::copy_n(refined, base.width, out + std::size_t(y) * std::size_t(outStride));
    });
}

void SuperresResize(const PixelView& source, const PixelView& target, const ResizeGeometry& g,
                    const SuperresWeights& weights, SuperresPath path) {
    // One side that does not grow is enough to skip the refinement: 100 x 100 to 200 x 100 is a
    // plain Lanczos3 resize.
    if (g.targetWidth <= g.sourceWidth || g.targetHeight <= g.sourceHeight) {
        SmoothResize(source, target, g, SmoothFilter::Lanczos3);
        return;
    }
    int stages = 1;
    // The fewest doublings that cover the target on both sides, but three at most. With equal
    // scaling on both sides, 100 to 300 takes two stages to 400 and is then reduced, while 100 to
    // 1000 stops at 800 and the closing resize enlarges the rest.
    while (stages < 3 && ((std::int64_t(g.sourceWidth) << stages) < g.targetWidth ||
                          (std::int64_t(g.sourceHeight) << stages) < g.targetHeight)) {
        ++stages;
    }
    // Every stage is held to the ranges of the resize's own source.
    const std::vector<std::uint8_t> sourceLuma = LumaPlane(source.data, g.sourceStride, g.sourceWidth, g.sourceHeight);
    const SuperresPlane sourcePlane{sourceLuma.data(), g.sourceWidth, g.sourceWidth, g.sourceHeight};
    // Two buffers in turn: a stage writes one while reading the other, which holds the stage
    // before it. With a single buffer, assign would overwrite the stage's own input.
    std::vector<std::uint8_t> held[2];
    PixelView current = source;
    std::int32_t width = g.sourceWidth, height = g.sourceHeight, stride = g.sourceStride;
    for (int s = 0; s < stages; ++s) {
        const std::int32_t nextWidth = 2 * width, nextHeight = 2 * height;
        // A last stage that lands exactly on the target is made there directly, and the closing
        // resize is then skipped.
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
        // The shift counts all doublings since the source, s + 1. Stages beyond the last weight
        // set reuse it: with 2 sets, three stages take sets 0, 1 and 1.
        RefineStage(sourcePlane, s + 1, next.data, nextStride, nextWidth, nextHeight, weights,
                    std::min(s, weights.sets - 1), path);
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
    return ResizeIntoNewImage(Source, NewWidth, NewHeight,
                              [&](const PixelView& source, const PixelView& target, const ResizeGeometry& g) {
                                  SuperresResize(source, target, g, weights, path);
                              });
}

std::shared_ptr<CImage> ResizeImageSuperres(const CImage& Source, std::int32_t NewWidth, std::int32_t NewHeight) {
    // SuperresResize would make the same choice, but deciding here avoids asking for the active
    // weights when they are not needed.
    if (NewWidth <= Source.Width() || NewHeight <= Source.Height()) {
        return ResizeImageSmooth(Source, NewWidth, NewHeight, SmoothFilter::Lanczos3);
    }
    return ResizeImageSuperres(Source, NewWidth, NewHeight, ActiveSuperresWeights());
}

void SuperresPlaneBuckets(const SuperresWeights& w, const std::uint8_t* plane, std::int32_t stride, std::int32_t width,
                          std::int32_t height, std::uint16_t* buckets) {
    PaddedPlane padded = PadPlane(w, plane, stride, width, height);
    BucketRows rows(w, ChosenSuperresKernels(), padded, width);
    // One walk from the top over the whole plane; since moved and fresh window sums agree, it
    // gives the same buckets as a refinement split into bands. The output is width x height values
    // without row padding.
    rows.Start(0);
    for (std::int32_t y = 0; y < height; ++y) rows.Next(buckets + std::size_t(y) * std::size_t(width));
}

void ResizePlaneSuperres(const ImageResize::Plane& source, const ImageResize::Plane& target) {
    // As grey in a bitmap: blue, green and red alike have that luma, and
    // every colour byte moves by its change, so they stay alike.
    CImage grey;
    if (!grey.CreateNewImageForOverwrite(source.width, source.height)) throw std::bad_alloc();
    for (std::int32_t y = 0; y < source.height; ++y) {
        const std::uint8_t* in = source.data + y * source.stride;
        std::uint8_t* out = grey.Pointer() + std::size_t(y) * std::size_t(grey.Stride());
        for (std::int32_t x = 0; x < source.width; ++x, out += 3) out[0] = out[1] = out[2] = in[x];
    }
    const std::shared_ptr<CImage> result = ResizeImageSuperres(grey, target.width, target.height);
    grey.DisposeResource();
    // A result without pixels means the new image could not be had; the target has not been
    // written at that point.
    if (!result || result->Pointer() == nullptr) throw std::bad_alloc();
    for (std::int32_t y = 0; y < target.height; ++y) {
        const std::uint8_t* in = result->Pointer() + std::size_t(y) * std::size_t(result->Stride());
        std::uint8_t* out = target.data + y * target.stride;
        for (std::int32_t x = 0; x < target.width; ++x) out[x] = in[3 * std::size_t(x)];
    }
}
