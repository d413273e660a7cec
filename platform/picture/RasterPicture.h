// Raster pictures: the common part of picture objects that hold pixel rows.
//
// A RasterPicture knows its size in pixels and in HIMETRIC and turns a Render
// call (source rectangle in HIMETRIC, y growing upwards) into a placement in
// pixels. A 1:1 upright draw of the whole picture goes to DrawWhole, which a
// decoder may implement by writing straight into the destination; everything
// else samples the pixels that Pixels() provides.
//
// Decoded pixels are BGR (3 bytes) or BGRA (4 bytes, straight alpha) rows. The
// geometry (where each destination pixel samples the source) is worked out
// once per draw, and the row loops only copy or blend. Only pixels inside the
// destination surface are written and only pixels inside the source are read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/gdi/ChannelImage.h"
#include "platform/gdi/Gdi.h"
#include "platform/picture/Picture.h"

namespace platform {

struct PicturePixels {
    const std::uint8_t* bits = nullptr;
    int width = 0;
    int height = 0;
    std::ptrdiff_t stride = 0;
    bool hasAlpha = false;  // 4 bytes per pixel B, G, R, A; otherwise 3 bytes B, G, R
    bool padded = false;    // without alpha: 4 bytes per pixel B, G, R and one unused
    int BytesPerPixel() const { return hasAlpha || padded ? 4 : 3; }
};

// One draw in pixel units. The destination rectangle starts at destX, destY
// and its extents may be negative (it then runs left or up). The source
// rectangle is in source pixels from the top-left corner, top-down; its
// extents may be negative or fractional. Extents of opposite sign mirror.
struct PicturePlacement {
    std::int64_t destX = 0, destY = 0, destWidth = 0, destHeight = 0;
    double srcX = 0, srcY = 0, srcWidth = 0, srcHeight = 0;
};

// The destination rectangle, after clipping to a surface of this size, when
// `placement` is a 1:1 upright copy of the whole source; the copy fast path.
struct CopyRegion {
    int destX = 0, destY = 0;   // top-left destination pixel written
    int srcX = 0, srcY = 0;     // source pixel that lands there
    int width = 0, height = 0;  // 0 when nothing is visible
};
CopyRegion ClipWholeCopy(int sourceWidth, int sourceHeight, std::int64_t destX, std::int64_t destY, int surfaceWidth,
                         int surfaceHeight);

// Copies (or blends) `region` of `source` into `target`.
void CopyPicturePixels(const Surface& target, const PicturePixels& source, const CopyRegion& region);

// The general draw: every destination pixel inside the rectangle and the
// surface takes the nearest source pixel under its centre, if that lies
// inside the source; the others are left alone.
void DrawPicturePixels(const Surface& target, const PicturePixels& source, PicturePlacement placement);

// Raises PictureError once after testing::FailNextPictureRender.
void ConsumeRenderFailure();

class RasterPicture : public Picture {
public:
    std::int32_t Width() const override { return himetricWidth_; }
    std::int32_t Height() const override { return himetricHeight_; }
    void Render(HDC dc, std::int32_t x, std::int32_t y, std::int32_t cx, std::int32_t cy, std::int32_t xSrc,
                std::int32_t ySrc, std::int32_t cxSrc, std::int32_t cySrc, const void* bounds) override;

    int PixelWidth() const { return pixelWidth_; }
    int PixelHeight() const { return pixelHeight_; }

    // What the file says its pixels carry, known before they are decoded:
    // an alpha channel (or a transparent colour), and grey only (a grey
    // colour type, or a palette of greys only).
    virtual bool MayHaveAlpha() const { return false; }
    virtual bool IsGrey() const { return false; }
    // Whether an alpha of 0 everywhere means that the file's writer left
    // the alpha bytes unset, not that nothing shows (BMP files).
    virtual bool ZeroAlphaIsUnset() const { return false; }

    // The whole picture, upright, in as many channels as it carries: grey
    // pictures in one (two with alpha), colour in three (four with alpha).
    // An alpha that turns out to be 255 everywhere is left out, and so is
    // one that is 0 everywhere where ZeroAlphaIsUnset. Raises
    // PictureError when the pixels cannot be decoded, std::bad_alloc when
    // memory runs out.
    ChannelImage DecodeChannels();

protected:
    // Raises PictureError when a bitmap cannot hold width x height pixels.
    RasterPicture(int width, int height);

    // The decoded pixels, decoding them first if need be (may raise PictureError).
    virtual PicturePixels Pixels() = 0;
    // Draws the whole picture 1:1 with its top-left pixel at destX, destY.
    virtual void DrawWhole(const Surface& target, std::int64_t destX, std::int64_t destY);

private:
    int pixelWidth_;
    int pixelHeight_;
    std::int32_t himetricWidth_;
    std::int32_t himetricHeight_;
};

}  // namespace platform
