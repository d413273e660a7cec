// Reading CImage pixels back in the loading tests.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "image/CImage.h"
#include "support/PictureFixtures.h"

namespace fixtures {

// CImage stores a pixel as blue, green, red, so the bytes are swapped into Rgb order here. There
// is no range check: x and y must lie inside the image.
inline Rgb PixelAt(const CImage& image, int x, int y) {
    const std::uint8_t* p = image.Pointer() + std::ptrdiff_t(y) * image.Stride() + 3 * x;
    return Rgb{p[2], p[1], p[0]};
}

// The tolerance is inclusive and applies to each channel alone: 10 against 12 passes with 2 and
// fails with 1.
inline bool Near(Rgb a, Rgb b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// Row padding is part of the result, because whole strides are copied.
inline std::vector<std::uint8_t> AllBytes(const CImage& image) {
    if (image.Pointer() == nullptr) return {};
    return std::vector<std::uint8_t>(image.Pointer(), image.Pointer() + std::size_t(image.Stride()) * image.Height());
}

// Without the int casts a byte channel would print as a character.
inline std::ostream& operator<<(std::ostream& out, const Rgb& c) {
    return out << "rgb(" << int(c.r) << "," << int(c.g) << "," << int(c.b) << ")";
}

// Asserts the image's size and every pixel against `expected`, each channel
// within `tolerance`.
inline void ExpectPixels(const CImage& image, int width, int height, const PixelFunction& expected, int tolerance = 0) {
    // These checks come first so that the loop can't read outside the image.
    ASSERT_EQ(image.Width(), width);
    ASSERT_EQ(image.Height(), height);
    ASSERT_NE(image.Pointer(), nullptr);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            ASSERT_TRUE(Near(PixelAt(image, x, y), expected(x, y), tolerance))
                << "pixel " << x << "," << y << " is " << PixelAt(image, x, y) << ", expected " << expected(x, y);
}

}  // namespace fixtures
