// Rescaling of a CImage into a new CImage of a requested size.
//
// Method 0 is nearest neighbour, 1 the halftone stretch of the drawing layer,
// 2 bilinear interpolation with 11-bit fixed-point weights; any other index
// leaves the new image as CreateNewImage made it, and so does every method
// when the source holds no pixels. The result is never null; when the target
// cannot be created it holds no bitmap (Width/Height 0).
#pragma once

#include <cstdint>
#include <memory>

#include "image/CImage.h"

constexpr std::int32_t kResizeNearest = 0;
constexpr std::int32_t kResizeHalftone = 1;
constexpr std::int32_t kResizeBilinear = 2;

std::shared_ptr<CImage> ResizeImage(const CImage& Source, std::int32_t NewWidth, std::int32_t NewHeight,
                                    std::int32_t ResizeMethod);

namespace ImageResize {
// Threads ResizeImage may use (the call itself stays synchronous). 0 means
// all cores; the bytes produced never depend on it. Requests above
// kMaxThreadCount are held to it: far fewer already fill the memory bandwidth.
// A resize uses fewer when its target is small, and fewer when the system
// cannot start that many.
constexpr int kMaxThreadCount = 1024;
void SetThreadCount(int threads);
int ThreadCount();

// Makes a ResizeImage to this size that follows at once cost its own work
// alone: the target's memory is made ready (CImage::PrepareMemory) and the
// threads it may use are woken and kept busy for about two milliseconds, so
// that they are running when it starts, not asleep on idle cores. False
// when the memory could not be set aside (the resize then finds its own).
bool PrepareResize(std::int32_t NewWidth, std::int32_t NewHeight);

namespace testing {
// Which steps PrepareResize takes (both by default); for measurements.
void SetPrepareSteps(bool memory, bool wake);
}  // namespace testing
}  // namespace ImageResize
