// Resampling pictures of one to four channels with the catalogue's methods.
//
// A method with a `resizePixels` entry (nearest, bilinear, bicubic,
// Lanczos3) resamples the picture's interleaved pixels as they are, each
// channel by the same formulas as the blue, green and red of a bitmap: a
// grey picture costs less than half a colour one and needs no copy; with
// alpha, one premultiplied copy of the source and one division of the
// result by the alpha come on top. Without one,
// the planes go one at a time through the method's `resizePlane`, or three
// at a time into the blue, green and red of a bitmap through `resize` (every
// method treats those three alike and apart): grey as one bitmap, grey and
// alpha one too, colour with alpha two (the halftone stretch).
//
// With alpha, methods that mix pixels (Method::premultiplies) work on colour
// premultiplied by the alpha, c x a / 255 rounded to nearest, so that the
// colour of transparent pixels never reaches the visible ones; the result's
// colour is divided back, p x 255 / a rounded to nearest (ties up) and at
// most 255, and is 0 where the result's alpha is 0. Nearest keeps every
// pixel as it is. The bytes never depend on the thread count or the
// instruction set, as the methods' own do not.
#pragma once

#include <cstdint>

#include "platform/gdi/ChannelImage.h"
#include "resize/Methods.h"

namespace ImageResize {

// `source` resampled to width x height pixels (sides of at least 1 that a
// bitmap can hold) with the same channels. Raises std::bad_alloc when
// memory runs out, a bitmap that cannot be made included.
platform::ChannelImage ResizeChannels(const Method& method, const platform::ChannelImage& source, std::int32_t width,
                                      std::int32_t height);

// The premultiplying and its inverse, as ResizeChannels rounds them.
constexpr std::uint8_t Premultiply(unsigned colour, unsigned alpha) {
    return std::uint8_t((colour * alpha + 127) / 255);
}
constexpr std::uint8_t Unpremultiply(unsigned colour, unsigned alpha) {
    if (alpha == 0) return 0;
    const unsigned value = (2 * colour * 255 + alpha) / (2 * alpha);
    return std::uint8_t(value > 255 ? 255 : value);
}

}  // namespace ImageResize
