#include "resize/Methods.h"

#include <array>
#include <charconv>

#include "resize/ImageResize.h"
#include "resize/SmoothResize.h"
#include "resize/Superres.h"

namespace ImageResize {
namespace {

template <std::int32_t Index>
std::shared_ptr<CImage> ByIndex(const CImage& source, std::int32_t width, std::int32_t height) {
    return ResizeImage(source, width, height, Index);
}

template <SmoothFilter Filter>
std::shared_ptr<CImage> Smooth(const CImage& source, std::int32_t width, std::int32_t height) {
    return ResizeImageSmooth(source, width, height, Filter);
}

constexpr std::array kMethods{
    Method{"nearest", "最邻近插值", ByIndex<kResizeNearest>},
    Method{"halftone", "StretchBlt", ByIndex<kResizeHalftone>},
    Method{"bilinear", "双线性内插值", ByIndex<kResizeBilinear>},
    Method{"bicubic", "双三次插值", Smooth<SmoothFilter::Bicubic>},
    Method{"lanczos3", "Lanczos3", Smooth<SmoothFilter::Lanczos3>},
    Method{"superres", "学习超分辨率", ResizeImageSuperres},
};

}  // namespace

std::span<const Method> Methods() { return kMethods; }

std::optional<std::size_t> FindMethod(std::string_view name) {
    for (std::size_t i = 0; i < kMethods.size(); ++i) {
        if (kMethods[i].name == name) return i;
    }
    std::size_t position = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), position);
    if (!name.empty() && error == std::errc() && end == name.data() + name.size() && position < kMethods.size()) {
        return position;
    }
    return std::nullopt;
}

}  // namespace ImageResize
