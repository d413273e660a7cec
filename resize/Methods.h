// Every resampling method the core offers, by name, in the order lists show
// them: first the three of ResizeImage (their catalogue position is their
// method index), then the methods of our own that have their own entry points.
//
// imgscale-cli's --method and compare and the comparison window's lists read
// this one table, so a method added here appears in all of them. The main
// window's list keeps its own three entries.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "image/CImage.h"

namespace ImageResize {

// One plane of 8-bit samples: width x height bytes, rows `stride` apart.
struct Plane {
    std::uint8_t* data = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int64_t stride = 0;
};

// Interleaved pixels of `channels` bytes (1 to 4): rows of width x channels
// bytes, `stride` apart.
struct Pixels {
    std::uint8_t* data = nullptr;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int64_t stride = 0;
    int channels = 3;
};

struct Method {
    std::string_view name;   // the command line's word: "nearest", "bicubic"
    std::string_view label;  // the name lists show (UTF-8)
    // The new image of the requested size, as ResizeImage makes it: never null,
    // without a bitmap when the target cannot be created.
    std::shared_ptr<CImage> (*resize)(const CImage& source, std::int32_t width, std::int32_t height);
    // What the method is good for, in one line of English (the library's
    // catalogue and the Python module's methods() show it).
    std::string_view purpose = {};
    // How pictures of one, two or four channels (grey, alpha) go through the
    // method (resize/ChannelResize.h). Whether the colour is premultiplied
    // by the alpha around the resampling: every method that mixes pixels
    // does; one that copies them keeps them as they are.
    bool premultiplies = true;
    // A method that resamples one plane of samples at a time offers it here
    // (the whole target plane written); without it the planes go through
    // `resize` three at a time, as the blue, green and red of a bitmap.
    void (*resizePlane)(const Plane& source, const Plane& target) = nullptr;
    // A method that resamples pixels of any channel count as they are, each
    // channel as `resize` resamples blue, green and red, offers it here
    // (source and target of the same channels; every target pixel written,
    // the row padding never). ResizeChannels takes it before the others.
    void (*resizePixels)(const Pixels& source, const Pixels& target) = nullptr;
};

// The whole catalogue; positions 0, 1 and 2 are ResizeImage's indices.
std::span<const Method> Methods();

// The position of the method called `name` (its word, or its position written
// as a number); nothing for any other text.
std::optional<std::size_t> FindMethod(std::string_view name);

}  // namespace ImageResize
