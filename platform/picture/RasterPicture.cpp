/*
 * Puts decoded B, G, R (A) rows onto a surface of three bytes per pixel, and repacks them as a
 * ChannelImage for callers that want the pixels themselves. Render turns the HIMETRIC request into
 * pixels: a whole upright 1:1 draw goes to DrawWhole, which clips and copies rows, while other
 * draws go through DrawPicturePixels, which looks up a source pixel for each visible destination
 * pixel. Both paths clip before they touch memory, and the row loops rely on that instead of
 * checking bounds again. The pixels come from the derived class through Pixels(), which may decode
 * on the way and may throw.
 */
#include "platform/picture/RasterPicture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/parallel/Parallel.h"

namespace platform {
namespace {

// Source-over with straight alpha, rounded to nearest: a = 0 keeps the
// destination, a = 255 takes the source.
inline std::uint8_t Blend(std::uint8_t source, std::uint8_t dest, unsigned alpha) {
    // Alpha must be at most 255, since 255 - alpha is unsigned. Source 200 over 100 at alpha 128
    // gives (25600 + 12700 + 127) / 255 = 150.
    return std::uint8_t((source * alpha + dest * (255 - alpha) + 127) / 255);
}

inline void PutPixel(std::uint8_t* dest, const std::uint8_t* source, bool hasAlpha) {
    if (!hasAlpha) {
        dest[0] = source[0];
        dest[1] = source[1];
        dest[2] = source[2];
        return;
    }
    const unsigned alpha = source[3];
    // The cases 0 and 255 only save arithmetic: Blend would give the same bytes.
    if (alpha == 0) return;
    if (alpha == 255) {
        dest[0] = source[0];
        dest[1] = source[1];
        dest[2] = source[2];
        return;
    }
    dest[0] = Blend(source[0], dest[0], alpha);
    dest[1] = Blend(source[1], dest[1], alpha);
    dest[2] = Blend(source[2], dest[2], alpha);
}

void BlendRow(std::uint8_t* dest, const std::uint8_t* source, int pixels) {
    for (int i = 0; i < pixels; ++i) PutPixel(dest + 3 * i, source + 4 * i, true);
}

// For each destination index 0..count-1 of an axis whose rectangle has been
// made to run forwards, the source index it samples, or -1 outside the source.
std::vector<int> SampleTable(int count, std::int64_t firstVisible, std::int64_t extent, double srcStart,
                             double srcExtent, int sourceLength) {
    // Entries left at -1 make the draw loop skip that row or column, so the destination keeps what
    // it had.
    std::vector<int> table(std::size_t(count), -1);
    for (int i = 0; i < count; ++i) {
        // Sampling at pixel centres keeps mirrored draws symmetrical. Two source pixels over four
        // destination ones: index 1 gives 1.5 x 2 / 4 = 0.75, source 0; index 2 gives 1.25, source
        // 1. Mirrored (start 2, extent -2), index 0 gives 1.75, source 1.
        const double centre = double(firstVisible + i) + 0.5;
        const double u = srcStart + centre * srcExtent / double(extent);
        // Rounds down, not towards zero: -0.5 must become -1 and be left out, not land on pixel 0.
        // The range is tested while the value is still a double, so the cast to int sees only
        // valid indices.
        const double index = std::floor(u);
        if (index >= 0 && index < sourceLength) table[std::size_t(i)] = int(index);
    }
    return table;
}

}  // namespace

CopyRegion ClipWholeCopy(int sourceWidth, int sourceHeight, std::int64_t destX, std::int64_t destY, int surfaceWidth,
                         int surfaceHeight) {
    // Edges are worked out in 64 bits and fit an int once clipped. With destX -10, a source 100
    // wide and a surface 50 wide: left 0, right 50, srcX 10, width 50.
    const std::int64_t left = std::max<std::int64_t>(destX, 0);
    const std::int64_t top = std::max<std::int64_t>(destY, 0);
    const std::int64_t right = std::min<std::int64_t>(destX + sourceWidth, surfaceWidth);
    const std::int64_t bottom = std::min<std::int64_t>(destY + sourceHeight, surfaceHeight);
    CopyRegion region;
    // The default region has width 0, which is what callers test for "nothing visible".
    if (right <= left || bottom <= top) return region;
    region.destX = int(left);
    region.destY = int(top);
    region.srcX = int(left - destX);
    region.srcY = int(top - destY);
    region.width = int(right - left);
    region.height = int(bottom - top);
    return region;
}

void CopyPicturePixels(const Surface& target, const PicturePixels& source, const CopyRegion& region) {
    if (region.width <= 0 || region.height <= 0) return;
    const int bytesPerPixel = source.BytesPerPixel();
    const std::size_t rowBytes = std::size_t(region.width) * 3;
    // Big pictures are copied by several threads: one core cannot fill the
    // memory bandwidth, and fresh bitmap pages fault in faster in parallel.
    const bool parallel = std::int64_t(region.width) * region.height >= (1 << 20);
    // Each call handles one row of its own, so rows may be done in any order and by several
    // threads.
    ForEachBand(region.height, parallel ? ThreadLimit() : 1, [&](int, int row) {
        // Offsets are computed as signed pointer-sized values, so they neither overflow an int in
        // big bitmaps nor break with a negative stride.
        std::uint8_t* dest =
            target.bits + std::ptrdiff_t(region.destY + row) * target.stride + std::ptrdiff_t(region.destX) * 3;
        const std::uint8_t* from = source.bits + std::ptrdiff_t(region.srcY + row) * source.stride +
                                   std::ptrdiff_t(region.srcX) * bytesPerPixel;
        if (source.hasAlpha) {
            BlendRow(dest, from, region.width);
        } else if (source.padded) {
            for (int i = 0; i < region.width; ++i) PutPixel(dest + 3 * i, from + 4 * i, false);
        } else {
            // A plain copy works only here, where source and destination both pack three bytes per
            // pixel; the branches above step four bytes through the source.
            std::memcpy(dest, from, rowBytes);
        }
    });
}

// The placement is taken by value because it is rewritten below until both destination extents are
// positive.
void DrawPicturePixels(const Surface& target, const PicturePixels& source, PicturePlacement p) {
    if (p.destWidth == 0 || p.destHeight == 0 || source.width <= 0 || source.height <= 0) return;
    // Make both destination extents positive; a mirrored destination becomes
    // a mirrored source instead.
    if (p.destWidth < 0) {
        // The start must move before the extent changes sign. Destination 10, width -4 with source
        // 0, width 8 becomes destination 6, width 4 with source 8, width -8; column 6 then samples
        // 8 - 0.5 x 8 / 4 = 7, the last source pixel.
        p.destX += p.destWidth;
        p.destWidth = -p.destWidth;
        p.srcX += p.srcWidth;
        p.srcWidth = -p.srcWidth;
    }
    if (p.destHeight < 0) {
        p.destY += p.destHeight;
        p.destHeight = -p.destHeight;
        p.srcY += p.srcHeight;
        p.srcHeight = -p.srcHeight;
    }
    const std::int64_t left = std::max<std::int64_t>(p.destX, 0);
    const std::int64_t top = std::max<std::int64_t>(p.destY, 0);
    const std::int64_t right = std::min<std::int64_t>(p.destX + p.destWidth, target.width);
    const std::int64_t bottom = std::min<std::int64_t>(p.destY + p.destHeight, target.height);
    if (right <= left || bottom <= top) return;

    const int columns = int(right - left);
    const int rows = int(bottom - top);
    // The tables cover visible pixels only, but count from the unclipped rectangle's start and use
    // its full extent, so clipping never shifts or rescales the picture.
    const std::vector<int> sourceColumn =
        SampleTable(columns, left - p.destX, p.destWidth, p.srcX, p.srcWidth, source.width);
    const std::vector<int> sourceRow =
        SampleTable(rows, top - p.destY, p.destHeight, p.srcY, p.srcHeight, source.height);
    const int bytesPerPixel = source.BytesPerPixel();

    // The threshold counts destination pixels, as the work here grows with those and not with the
    // source's size.
    const bool parallel = std::int64_t(columns) * rows >= (1 << 20);
    ForEachBand(rows, parallel ? ThreadLimit() : 1, [&](int, int row) {
        const int sy = sourceRow[std::size_t(row)];
        if (sy < 0) return;
        std::uint8_t* dest = target.bits + std::ptrdiff_t(top + row) * target.stride + std::ptrdiff_t(left) * 3;
        const std::uint8_t* from = source.bits + std::ptrdiff_t(sy) * source.stride;
        for (int column = 0; column < columns; ++column) {
            const int sx = sourceColumn[std::size_t(column)];
            if (sx < 0) continue;
            PutPixel(dest + 3 * column, from + std::ptrdiff_t(sx) * bytesPerPixel, source.hasAlpha);
        }
    });
}

}  // namespace platform

namespace platform {

ChannelImage RasterPicture::DecodeChannels() {
    ConsumeRenderFailure();
    const PicturePixels pixels = Pixels();
    const int from = pixels.BytesPerPixel();
    // One alpha that is neither 0 nor 255 clears both flags, and the scan then stops at the end of
    // that row.
    bool opaque = true, invisible = true;
    if (pixels.hasAlpha) {
        for (int y = 0; y < pixels.height && (opaque || invisible); ++y) {
            const std::uint8_t* row = pixels.bits + std::ptrdiff_t(y) * pixels.stride;
            for (int x = 0; x < pixels.width; ++x) {
                opaque = opaque && row[4 * x + 3] == 255;
                invisible = invisible && row[4 * x + 3] == 0;
            }
        }
    }
    // Alpha is kept if some pixel is not opaque, unless all are 0 and the format treats that as
    // unset. This settles the channel count, so it must come before Allocate.
    const bool alpha = pixels.hasAlpha && !opaque && !(invisible && ZeroAlphaIsUnset());
    const bool grey = IsGrey();
    ChannelImage image;
    image.Allocate(pixels.width, pixels.height, (grey ? 1 : 3) + (alpha ? 1 : 0));
    for (int y = 0; y < pixels.height; ++y) {
        const std::uint8_t* in = pixels.bits + std::ptrdiff_t(y) * pixels.stride;
        std::uint8_t* out = image.Row(y);
        // Grey pictures are decoded with the grey in all three colour bytes.
        if (grey) {
            for (int x = 0; x < pixels.width; ++x, in += from) {
                *out++ = in[0];
                if (alpha) *out++ = in[3];
            }
        } else if (alpha) {
            // Alpha is set only when the source has four bytes per pixel, so both rows have the
            // same layout here.
            std::memcpy(out, in, std::size_t(pixels.width) * 4);
        } else {
            // The input steps by its own pixel size, which skips a padding byte or an alpha that
            // was dropped.
            for (int x = 0; x < pixels.width; ++x, in += from, out += 3) {
                out[0] = in[0], out[1] = in[1], out[2] = in[2];
            }
        }
    }
    return image;
}

RasterPicture::RasterPicture(int width, int height) : pixelWidth_(width), pixelHeight_(height) {
    CheckPictureSize(width, height);
    himetricWidth_ = PixelsToHimetric(width);
    himetricHeight_ = PixelsToHimetric(height);
}

// Pixels() is asked for only when something is visible, so a picture wholly off the surface is not
// decoded by this draw.
void RasterPicture::DrawWhole(const Surface& target, std::int64_t destX, std::int64_t destY) {
    const CopyRegion region = ClipWholeCopy(pixelWidth_, pixelHeight_, destX, destY, target.width, target.height);
    if (region.width > 0) CopyPicturePixels(target, Pixels(), region);
}

void RasterPicture::Render(HDC dc, std::int32_t x, std::int32_t y, std::int32_t cx, std::int32_t cy, std::int32_t xSrc,
                           std::int32_t ySrc, std::int32_t cxSrc, std::int32_t cySrc, const void* /*bounds*/) {
    ConsumeRenderFailure();
    const std::optional<Surface> target = SelectedSurface(dc);
    if (!target) throw PictureError("the device context has no bitmap to draw into");

    // Upright means starting at the top edge, which is y = height in HIMETRIC, and running down,
    // hence the negative height.
    const bool wholeUpright = cx == pixelWidth_ && cy == pixelHeight_ && xSrc == 0 && cxSrc == himetricWidth_ &&
                              ySrc == himetricHeight_ && cySrc == -std::int64_t(himetricHeight_);
    if (wholeUpright) {
        DrawWhole(*target, x, y);
        return;
    }
    // HIMETRIC to source pixels; the source y axis runs up from the bottom
    // edge, pixel rows run down from the top one.
    const double xScale = double(pixelWidth_) / himetricWidth_;
    const double yScale = double(pixelHeight_) / himetricHeight_;
    PicturePlacement placement;
    placement.destX = x;
    placement.destY = y;
    placement.destWidth = cx;
    placement.destHeight = cy;
    placement.srcX = double(xSrc) * xScale;
    placement.srcWidth = double(cxSrc) * xScale;
    // The whole upright source (ySrc = height, cySrc = -height) gives srcY 0 and a positive
    // srcHeight of all pixel rows. With ySrc 0 and cySrc = height it starts at the bottom row edge
    // with a negative height, which draws the picture upside down.
    placement.srcY = (double(himetricHeight_) - double(ySrc)) * yScale;
    placement.srcHeight = -double(cySrc) * yScale;
    DrawPicturePixels(*target, Pixels(), placement);
}

}  // namespace platform
