// The structure checks alone (header, truncation, damage, where the picture
// ends, JPEG markers and scans) on any bytes:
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
    // A file its header shows cut short is found cut short by the whole-file check too.
    const std::string truncation = platform::DescribeTruncation(data, size);
    if (whole.problem.find(" ends ") != std::string::npos && size >= 64) FUZZ_CHECK(!truncation.empty());
    const platform::JpegLayout jpeg = platform::InspectJpeg(data, size);
    FUZZ_CHECK(jpeg.orientation >= 1 && jpeg.orientation <= 8);
    if (jpeg.complete) FUZZ_CHECK(jpeg.startsLikeJpeg && jpeg.end >= 4 && jpeg.end <= size);
    FUZZ_CHECK(jpeg.scans >= 0 && jpeg.width >= 0 && jpeg.height >= 0);
    // Where the picture ends lies within the bytes, and the damage check reads only them.
    FUZZ_CHECK(platform::PictureDataEnd(data, size) <= size);
    platform::DescribeDamage(data, size);
    return 0;
}
