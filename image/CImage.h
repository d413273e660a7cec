// CImage: the one image type of the program.
//
// A 24-bit top-down picture (blue, green, red bytes per pixel, rows padded to
// a multiple of 4 bytes) whose pixel memory is at the same time a bitmap
// selected into a memory device context. The program's own pixel loops use
// Pointer/Stride, the drawing layer uses Hdc, and both see the same bytes.
//
// Held through std::shared_ptr; the destructor releases the context and bitmap.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/gdi/Gdi.h"

class CImage {
public:
    CImage() = default;
    ~CImage();
    CImage(const CImage&) = delete;
    CImage& operator=(const CImage&) = delete;

    std::int32_t Width() const { return width_; }
    std::int32_t Height() const { return height_; }
    std::int32_t Stride() const { return stride_; }
    platform::HDC Hdc() const { return hdc_; }
    platform::HBITMAP Handle() const { return handle_; }
    std::uint8_t* Pointer() const { return pointer_; }

    // Releases what the image holds, then makes a zero-filled width x height
    // bitmap. False, with nothing changed, for a side of 0 or less or a size
    // whose row length or Stride x Height does not fit a signed 32-bit integer.
    // False after the release when the context or bitmap cannot be created.
    bool CreateNewImage(std::int32_t width, std::int32_t height);

    // As CreateNewImage, except that the pixel bytes are undefined (each
    // row's padding is still zero): for a caller that writes every pixel.
    bool CreateNewImageForOverwrite(std::int32_t width, std::int32_t height);

    // Makes the memory of a later CreateNewImage or CreateNewImageForOverwrite
    // of this size ready, mapped and its pages touched, so that creating it
    // takes no page faults. False for a size CreateNewImage refuses, or when
    // no memory can be set aside (creation then finds its own).
    static bool PrepareMemory(std::int32_t width, std::int32_t height);
    // The pixel memory of released images is kept a while for reuse. These
    // give back what has been kept unused for `unusedFor` or longer
    // (returning how many blocks are kept still), or all of it.
    static int ReleaseUnusedMemory(std::chrono::milliseconds unusedFor);
    static void ReleaseKeptMemory();

    // Puts the previous bitmap back, deletes the context, then the bitmap,
    // then zeroes the fields. Stride keeps its last value.
    void DisposeResource();

    // Draws the image (or a part of it) into DestDC with the halftone stretch.
    // Zero extents mean the image's own size; a negative source extent mirrors.
    // False when the image holds no bitmap; otherwise whether the stretch ran.
    bool Render(platform::HDC DestDC, std::int32_t DestX = 0, std::int32_t DestY = 0, std::int32_t DestWidth = 0,
                std::int32_t DestHeight = 0, std::int32_t SrcX = 0, std::int32_t SrcY = 0, std::int32_t SrcWidth = 0,
                std::int32_t SrcHeight = 0) const;

    // Decodes a picture file into this image at its pixel size, upright.
    // False when the file cannot be loaded. A file refused before the new
    // bitmap is made (missing, not a picture, a size of 0 or too large)
    // leaves the image unchanged; once the new bitmap is made the old one is
    // gone: a failed allocation leaves the image without a bitmap (Hdc only),
    // and pixels that fail to decode leave the new bitmap of the picture's
    // size with whatever was drawn.
    bool LoadPictureFromFile(const std::string& FileName);
    // The same, and on a false result `failure` says why in a few words: the
    // loader's reason, or "out of memory".
    bool LoadPictureFromFile(const std::string& FileName, std::string& failure);

private:
    bool Create(std::int32_t width, std::int32_t height, platform::BitmapFill fill);

    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    std::int32_t stride_ = 0;
    platform::HDC hdc_ = 0;
    std::uint8_t* pointer_ = nullptr;
    platform::HBITMAP handle_ = 0;
    platform::HBITMAP oldBitmap_ = 0;
};
