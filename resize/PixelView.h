// PixelView: a non-owning byte view over the pixel memory of one CImage.
//
// The view covers Stride x Height bytes starting at the image's first pixel
// byte, indexed from 0. It never allocates, resizes or frees that memory; the
// CImage stays its only owner. Indices are not checked: the resampling code
// computes every index itself and keeps it inside the view.
#pragma once

#include <cstddef>
#include <cstdint>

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
