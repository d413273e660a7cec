// Picture objects: a decoded picture file that knows its physical size and can
// draw itself into a device context.
//
// LoadPicture reads BMP, JPEG, GIF (first frame) and PNG files, recognised by
// their content rather than their name, and turns them upright when a photo
// carries an orientation tag. A picture reports its size in HIMETRIC
// (0.01 mm) at 96 pixels per inch; each length is chosen so that converting it
// back at the screen's 15 twips per pixel gives the exact pixel size.
//
// Every failure raises PictureError: a missing or unreadable file, a file that
// holds no picture we can decode, and a picture too large for a 24-bit bitmap
// (Stride x Height beyond a signed 32-bit integer). Sizes are checked from the
// file's header before any pixel memory is taken, so a hostile header cannot
// cause a huge allocation.
//
// Pictures are counted while alive so that tests can prove every path releases
// them. The calls are thread-safe; one Picture is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/gdi/Gdi.h"

namespace platform {

class PictureError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Picture {
public:
    virtual ~Picture();
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    // Size in HIMETRIC.
    virtual std::int32_t Width() const = 0;
    virtual std::int32_t Height() const = 0;

    // Draws the source rectangle (HIMETRIC, y growing upwards from the bottom
    // edge) into the destination rectangle (pixels) of the bitmap selected into
    // `dc`, clipped to that bitmap. A source rectangle starting at y = Height()
    // with extent -Height() reads the picture from its top row downwards, so it
    // arrives upright; extents of opposite sign on an axis mirror that axis.
    // Transparent pixels leave the destination as it was, partly transparent
    // ones are blended over it. Scaled draws take the nearest source pixel.
    // `bounds` only matters for vector pictures, which we never make: pass null.
    // Raises PictureError when `dc` has no bitmap or the pixel data turns out
    // to be undecodable.
    virtual void Render(HDC dc, std::int32_t x, std::int32_t y, std::int32_t cx, std::int32_t cy, std::int32_t xSrc,
                        std::int32_t ySrc, std::int32_t cxSrc, std::int32_t cySrc, const void* bounds) = 0;

protected:
    Picture();
};

// No file larger than this is read (and no more of a stream): no picture we
// can hold needs more.
constexpr std::int64_t kLargestPictureFile = std::int64_t(4) << 30;
// The first bytes of a file, read on their own: enough for every header check
// (InspectPictureHeader), which refuses a file before the rest is read.
constexpr std::size_t kPictureHeaderBytes = 4096;

// Decodes `fileName` into a picture object; raises PictureError on failure.
std::unique_ptr<Picture> LoadPicture(const std::string& fileName);

// Raises PictureError unless a 24-bit bitmap of width x height pixels can be
// made and its size expressed in HIMETRIC: both sides positive, Stride x Height
// (Stride = (3 x width + 3) rounded down to a multiple of 4) within a signed
// 32-bit integer, and each side's HIMETRIC length too.
void CheckPictureSize(std::int64_t width, std::int64_t height);

// The HIMETRIC length of `pixels` screen pixels at 96 pixels per inch:
// pixels x 2540 / 96, rounded to the nearest integer. Raises PictureError when
// the result does not fit a signed 32-bit integer.
std::int32_t PixelsToHimetric(std::int64_t pixels);

// The screen's twips (1/1440 inch) per pixel along each axis: 15 at 96 dpi.
float TwipsPerPixelX();
float TwipsPerPixelY();

// Picture objects created and not yet destroyed.
int LivePictures();

namespace testing {
// Replaces the screen's twips per pixel (until called again); 15, 15 restores it.
void SetTwipsPerPixel(float x, float y);
// Makes the next Render of any picture raise PictureError before drawing.
void FailNextPictureRender();
}  // namespace testing

}  // namespace platform
