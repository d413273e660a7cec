// ResizeImage on small random pictures, sizes, methods and thread counts: the
// result equals the plain reference of its method byte for byte. A last
// byte, when there is one, also runs bicubic or Lanczos3 on the same picture
// against their reference (inputs without it test what they always did).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>

#include "FuzzSupport.h"
#include "platform/gdi/Stretch.h"
#include "resize/ImageResize.h"
#include "resize/SmoothResize.h"
#include "support/ReferenceResize.h"
#include "support/SmoothReference.h"
#include "support/StretchReference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const int sourceWidth = input.ConsumeIntegralInRange(1, 40);
    const int sourceHeight = input.ConsumeIntegralInRange(1, 40);
    const int targetWidth = input.ConsumeIntegralInRange(1, 90);
    const int targetHeight = input.ConsumeIntegralInRange(1, 90);
    const int method = input.ConsumeIntegralInRange(-1, 3);
    ImageResize::SetThreadCount(input.ConsumeIntegralInRange(0, 5));

    CImage source;
    FUZZ_CHECK(source.CreateNewImage(sourceWidth, sourceHeight));
    stretch_test::Picture picture(sourceWidth, sourceHeight);
    for (int y = 0; y < sourceHeight; ++y) {
        for (int x = 0; x < 3 * sourceWidth; ++x) {
            const std::uint8_t value = input.ConsumeIntegral<std::uint8_t>();
            source.Pointer()[y * source.Stride() + x] = value;
            picture.bytes[std::size_t(y) * picture.stride + x] = value;
        }
    }

    const auto result = ResizeImage(source, targetWidth, targetHeight, method);
    FUZZ_CHECK(result != nullptr && result->Width() == targetWidth && result->Height() == targetHeight);
    fuzz::CheckCoherent(*result);

    stretch_test::Picture expected(targetWidth, targetHeight);
    const reference::Buffer from{picture.bytes.data(), sourceWidth, sourceHeight, picture.stride};
    const reference::MutableBuffer to{expected.bytes.data(), targetWidth, targetHeight, expected.stride};
    if (method == kResizeNearest) reference::Nearest(from, to);
    if (method == kResizeBilinear) reference::Bilinear(from, to);
    if (method == kResizeHalftone) {
        stretch_test::FixedPointHalftone(expected, {0, 0, targetWidth, targetHeight}, picture,
                                         {0, 0, sourceWidth, sourceHeight});
    }
    // Other methods leave the new image zero-filled, like `expected`.
    for (int y = 0; y < targetHeight; ++y) {
        FUZZ_CHECK(std::memcmp(result->Pointer() + std::size_t(y) * result->Stride(), expected.at(0, y),
                               3 * std::size_t(targetWidth)) == 0);
    }

    const int smooth = input.ConsumeIntegralInRange(0, 2);  // 0 when the input has ended
    if (smooth == 0) return 0;
    const SmoothFilter filter = smooth == 1 ? SmoothFilter::Bicubic : SmoothFilter::Lanczos3;
    const auto filtered = ResizeImageSmooth(source, targetWidth, targetHeight, filter);
    FUZZ_CHECK(filtered != nullptr && filtered->Width() == targetWidth && filtered->Height() == targetHeight);
    fuzz::CheckCoherent(*filtered);
    reference::Smooth(from, to, filter);
    for (int y = 0; y < targetHeight; ++y) {
        FUZZ_CHECK(std::memcmp(filtered->Pointer() + std::size_t(y) * filtered->Stride(), expected.at(0, y),
                               3 * std::size_t(targetWidth)) == 0);
    }
    return 0;
}
