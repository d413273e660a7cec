// CImage's life cycle and drawing. Creation refuses impossible sizes before
// releasing anything, treats a missing memory context as a failed creation
// (so nothing can leak), and releases in one fixed order: the previous bitmap
// back into the context, the context, the bitmap, then the fields.
#include "image/CImage.h"

#include <limits>

#include "platform/gdi/BitmapSize.h"
#include "platform/gdi/PixelMemory.h"

using namespace platform;

CImage::~CImage() { DisposeResource(); }

bool CImage::CreateNewImage(std::int32_t width, std::int32_t height) { return Create(width, height, BitmapFill::Zero); }

bool CImage::CreateNewImageForOverwrite(std::int32_t width, std::int32_t height) {
    return Create(width, height, BitmapFill::PaddingOnly);
}

bool CImage::PrepareMemory(std::int32_t width, std::int32_t height) {
    if (!platform::BitmapFits(width, height)) return false;
    return PreparePixelMemory(std::size_t(*platform::BitmapBytes(width, height)));
}

int CImage::ReleaseUnusedMemory(std::chrono::milliseconds unusedFor) { return GiveBackUnusedPixelMemory(unusedFor); }

void CImage::ReleaseKeptMemory() { GiveBackKeptPixelMemory(); }

bool CImage::Create(std::int32_t width, std::int32_t height, BitmapFill fill) {
    if (width <= 0 || height <= 0) return false;
    // The row length and the block size must fit in 32 bits; refuse before
    // anything is released rather than wrap.
    if (!platform::BitmapFits(width, height)) return false;

    DisposeResource();
    stride_ = std::int32_t(platform::BitmapStride(width));

    BITMAPINFOHEADER header;
    header.biSize = sizeof(BITMAPINFOHEADER);
    header.biWidth = width;
    header.biHeight = -height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    header.biSizeImage = std::uint32_t(stride_ * height);

    const HDC screen = GetDC(0);
    hdc_ = CreateCompatibleDC(screen);
    ReleaseDC(0, screen);
    // Without a context the bitmap could never be released through it: treat
    // it as a failed creation.
    if (hdc_ == 0) return false;

    void* bits = nullptr;
    handle_ = CreateDIBSection(hdc_, &header, DIB_RGB_COLORS, &bits, 0, 0, fill);
    if (handle_ == 0) return false;
    pointer_ = static_cast<std::uint8_t*>(bits);

    oldBitmap_ = SelectObject(hdc_, handle_);
    width_ = width;
    height_ = height;
    return true;
}

void CImage::DisposeResource() {
    if (hdc_ == 0) return;
    SelectObject(hdc_, oldBitmap_);
    DeleteDC(hdc_);
    DeleteObject(handle_);
    width_ = 0;
    height_ = 0;
    handle_ = 0;
    oldBitmap_ = 0;
    pointer_ = nullptr;
    hdc_ = 0;
}

bool CImage::Render(HDC DestDC, std::int32_t DestX, std::int32_t DestY, std::int32_t DestWidth, std::int32_t DestHeight,
                    std::int32_t SrcX, std::int32_t SrcY, std::int32_t SrcWidth, std::int32_t SrcHeight) const {
    if (handle_ == 0) return false;
    if (DestWidth == 0) DestWidth = width_;
    if (DestHeight == 0) DestHeight = height_;
    if (SrcX < 0) SrcX = 0;
    if (SrcY < 0) SrcY = 0;
    // Negating INT32_MIN would overflow; such an extent is far outside any
    // bitmap, so it is treated as the largest positive one.
    auto negate = [](std::int32_t v) {
        return v == std::numeric_limits<std::int32_t>::min() ? std::numeric_limits<std::int32_t>::max() : -v;
    };
    if (SrcWidth == 0) {
        SrcWidth = width_;
    } else if (SrcWidth < 0) {
        DestWidth = negate(DestWidth);
        SrcWidth = negate(SrcWidth);
    }
    if (SrcHeight == 0) {
        SrcHeight = height_;
    } else if (SrcHeight < 0) {
        DestHeight = negate(DestHeight);
        SrcHeight = negate(SrcHeight);
    }
    SetStretchBltMode(DestDC, HALFTONE);
    return StretchBlt(DestDC, DestX, DestY, DestWidth, DestHeight, hdc_, SrcX, SrcY, SrcWidth, SrcHeight, SRCCOPY);
}
