/*
 * Builds one constant table of resampling methods and looks entries up by name or position. Small
 * adapters give the different engines the same function-pointer signatures: one set takes a whole
 * CImage and returns a new one, the other writes into interleaved pixels the caller supplies.
 * Neither the table nor the lookup keeps mutable state, so no call has to come first.
 */
#include "resize/Methods.h"

#include <array>
#include <charconv>

#include "resize/BilinearResize.h"
#include "resize/ImageResize.h"
#include "resize/NearestResize.h"
#include "resize/SmoothResize.h"
#include "resize/Superres.h"

namespace ImageResize {
namespace {

// The index is a template argument so that each instantiation is a plain function whose address
// fits Method::resize.
template <std::int32_t Index>
std::shared_ptr<CImage> ByIndex(const CImage& source, std::int32_t width, std::int32_t height) {
    return ResizeImage(source, width, height, Index);
}

template <SmoothFilter Filter>
std::shared_ptr<CImage> Smooth(const CImage& source, std::int32_t width, std::int32_t height) {
    return ResizeImageSmooth(source, width, height, Filter);
}

// Narrows both strides from 64 to 32 bits, so each must fit an int32; the channel count travels
// separately.
ResizeGeometry GeometryOf(const Pixels& source, const Pixels& target) {
    return ResizeGeometry{source.width, source.height, std::int32_t(source.stride),
                          target.width, target.height, std::int32_t(target.stride)};
}

// Only source.channels is passed on, so the target must have the same count.
void NearestPixels(const Pixels& source, const Pixels& target) {
    NearestResize(PixelView{source.data}, PixelView{target.data}, GeometryOf(source, target), source.channels);
}

void BilinearPixels(const Pixels& source, const Pixels& target) {
    BilinearResize(PixelView{source.data}, PixelView{target.data}, GeometryOf(source, target), source.channels);
}

template <SmoothFilter Filter>
void SmoothPixels(const Pixels& source, const Pixels& target) {
    SmoothResize(PixelView{source.data}, PixelView{target.data}, GeometryOf(source, target), Filter, source.channels);
}

// Trailing members left out take Method's defaults: halftone has neither resizePlane nor
// resizePixels, superres only resizePlane.
constexpr std::array kMethods{
    Method{"nearest", "最邻近插值", ByIndex<kResizeNearest>,
           "pixel art and exact whole-factor enlargements: copies source pixels, fastest, blocky", false, nullptr,
           NearestPixels},
    Method{"halftone", "StretchBlt", ByIndex<kResizeHalftone>,
           "the drawing layer's area-averaging stretch: clean reductions by an exact area average"},
    Method{"bilinear", "双线性内插值", ByIndex<kResizeBilinear>,
           "quick previews: 11-bit fixed-point bilinear, stretched by one source pixel from the top-left", true,
           nullptr, BilinearPixels},
    Method{"bicubic", "双三次插值", Smooth<SmoothFilter::Bicubic>,
           "general enlarging and reducing: Catmull-Rom cubic, sharp with little ringing, antialiased", true, nullptr,
           SmoothPixels<SmoothFilter::Bicubic>},
    Method{"lanczos3", "Lanczos3", Smooth<SmoothFilter::Lanczos3>,
           "the best enlargements and reductions of photos: 6-tap windowed sinc, sharpest, antialiased", true, nullptr,
           SmoothPixels<SmoothFilter::Lanczos3>},
    Method{"superres", "学习超分辨率", ResizeImageSuperres,
           "enlarging photos: learned filters sharpen lanczos3's x2 luma; other sizes are lanczos3's", true,
           ResizePlaneSuperres},
};

}  // namespace

// The span views static storage, so it stays valid after the call.
std::span<const Method> Methods() { return kMethods; }

std::optional<std::size_t> FindMethod(std::string_view name) {
    for (std::size_t i = 0; i < kMethods.size(); ++i) {
        if (kMethods[i].name == name) return i;
    }
    std::size_t position = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), position);
    // The whole text must be digits within range: with six entries "5" gives 5, while "6", "2x"
    // and "-1" give nothing.
    if (!name.empty() && error == std::errc() && end == name.data() + name.size() && position < kMethods.size()) {
        return position;
    }
    return std::nullopt;
}

}  // namespace ImageResize
