// Shared by the fuzz targets: a failed check stops the run with a message, so
// that libFuzzer keeps the input that caused it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "image/CImage.h"
#include "platform/gdi/BitmapSize.h"

#define FUZZ_CHECK(condition)                                                                  \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (0)

namespace fuzz {

// An image is coherent when it holds a bitmap of its stated size, every byte
// of which can be read, or holds no pixels at all.
inline void CheckCoherent(const CImage& image) {
    if (image.Pointer() == nullptr) {
        FUZZ_CHECK(image.Width() == 0 && image.Height() == 0 && image.Handle() == 0);
        return;
    }
    FUZZ_CHECK(image.Width() > 0 && image.Height() > 0 && image.Handle() != 0 && image.Hdc() != 0);
    FUZZ_CHECK(image.Stride() == platform::BitmapStride(image.Width()));
    // Reading every byte lets the address sanitizer see the whole block.
    unsigned sum = 0;
    const std::size_t bytes = std::size_t(image.Stride()) * std::size_t(image.Height());
    for (std::size_t i = 0; i < bytes; ++i) sum += image.Pointer()[i];
    volatile unsigned sink = sum;
    (void)sink;
}

}  // namespace fuzz
