// PixelView: a non-owning byte view over the pixel memory of one CImage.
//
// The view covers Stride x Height bytes starting at the image's first pixel
// byte, indexed from 0. It never allocates, resizes or frees that memory; the
// CImage stays its only owner. Indices are not checked: the resampling code
// computes every index itself and keeps it inside the view.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "image/CImage.h"

struct PixelView {
    std::uint8_t* data = nullptr;

    static PixelView Over(const CImage& image) { return PixelView{image.Pointer()}; }

    // Forgets the memory without touching it.
    void Release() { data = nullptr; }
};

// The sizes the resampling methods work with, read from both images once per call.
struct ResizeGeometry {
    std::int32_t sourceWidth = 0, sourceHeight = 0, sourceStride = 0;
    std::int32_t targetWidth = 0, targetHeight = 0, targetStride = 0;
};

// A new NewWidth x NewHeight image filled by resize(source, target, geometry),
// which must write every pixel (so the target is not cleared first). A source
// without pixels gives a cleared image; a failed allocation, an empty one.
template <class Resize>
std::shared_ptr<CImage> ResizeIntoNewImage(const CImage& Source, std::int32_t NewWidth, std::int32_t NewHeight,
                                           Resize&& resize) {
    auto target = std::make_shared<CImage>();
    const bool drawn = Source.Pointer() != nullptr;
    const bool created =
        drawn ? target->CreateNewImageForOverwrite(NewWidth, NewHeight) : target->CreateNewImage(NewWidth, NewHeight);
    if (!created || !drawn) return target;
    PixelView sourceView = PixelView::Over(Source);
    PixelView targetView = PixelView::Over(*target);
    const ResizeGeometry geometry{Source.Width(),  Source.Height(),  Source.Stride(),
                                  target->Width(), target->Height(), target->Stride()};
    resize(sourceView, targetView, geometry);
    sourceView.Release();
    targetView.Release();
    return target;
}
