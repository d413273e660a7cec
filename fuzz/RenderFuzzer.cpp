// CImage::Render with any origins and extents (mirrored, zero, far outside
// either image) on small pictures: it never touches memory outside the two
// bitmaps, never writes a row's padding, and fails only without a bitmap.
#include <fuzzer/FuzzedDataProvider.h>

#include "FuzzSupport.h"

namespace {

std::int32_t Coordinate(FuzzedDataProvider& input) {
    // Mostly near the pictures, sometimes anywhere in the 32-bit range.
    return input.ConsumeBool() ? input.ConsumeIntegralInRange(-70, 70) : input.ConsumeIntegral<std::int32_t>();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    CImage source, target;
    const bool hasSource = input.ConsumeIntegralInRange(0, 15) != 0;
    if (hasSource)
        FUZZ_CHECK(source.CreateNewImage(input.ConsumeIntegralInRange(1, 33), input.ConsumeIntegralInRange(1, 33)));
    FUZZ_CHECK(target.CreateNewImage(input.ConsumeIntegralInRange(1, 41), input.ConsumeIntegralInRange(1, 41)));
    for (int i = 0; hasSource && i < source.Stride() * source.Height(); ++i) {
        source.Pointer()[i] = input.ConsumeIntegral<std::uint8_t>();
    }
    // Padding bytes carry a marker that no draw may overwrite.
    const int rowBytes = 3 * target.Width();
    for (int y = 0; y < target.Height(); ++y) {
        for (int x = rowBytes; x < target.Stride(); ++x) target.Pointer()[y * target.Stride() + x] = 0xA5;
    }
    std::int32_t arguments[8];
    for (std::int32_t& argument : arguments) argument = Coordinate(input);
    const bool drawn = source.Render(target.Hdc(), arguments[0], arguments[1], arguments[2], arguments[3], arguments[4],
                                     arguments[5], arguments[6], arguments[7]);
    if (!hasSource) FUZZ_CHECK(!drawn);
    for (int y = 0; y < target.Height(); ++y) {
        for (int x = rowBytes; x < target.Stride(); ++x) FUZZ_CHECK(target.Pointer()[y * target.Stride() + x] == 0xA5);
    }
    fuzz::CheckCoherent(target);
    return 0;
}
