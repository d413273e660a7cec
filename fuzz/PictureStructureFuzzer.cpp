// The structure checks alone (header, truncation, JPEG markers) on any bytes:
// every read stays inside the given bytes, and the answers are consistent.
#include <string>

#include "FuzzSupport.h"
#include "platform/picture/JpegStructure.h"
#include "platform/picture/PictureStructure.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The header check sees a prefix of a file that may be longer.
    const std::size_t head = size < 64 ? size : 64 + data[0] % (size - 63);
    const platform::PictureHeader header = platform::InspectPictureHeader(data, head, size);
    if (header.problem.empty()) FUZZ_CHECK(header.width >= 0 && header.height >= 0);
    FUZZ_CHECK(header.end <= size);
    const platform::PictureHeader whole = platform::InspectPictureHeader(data, size, size);
    // A file refused from its header for ending too soon is refused by the
    // whole-file check too; other refusals (not a picture, a BigTIFF, an
    // empty TIFF directory) are the header check's alone.
    const std::string truncation = platform::DescribeTruncation(data, size);
    if (!whole.problem.empty() && size >= 64 && whole.problem.find(" ends ") != std::string::npos) {
        FUZZ_CHECK(!truncation.empty());
    }
    const platform::JpegLayout jpeg = platform::InspectJpeg(data, size);
    FUZZ_CHECK(jpeg.orientation >= 1 && jpeg.orientation <= 8);
    if (jpeg.complete) FUZZ_CHECK(jpeg.startsLikeJpeg);
    return 0;
}
