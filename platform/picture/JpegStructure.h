// A walk over the markers of a JPEG file, without decoding it.
//
// It answers two questions the decoder does not: whether the data runs up to
// its end-of-image marker (a truncated download does not), and which EXIF
// orientation (1 to 8) the picture carries. Every read is bounds-checked, so
// any byte sequence is safe to inspect.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

struct JpegLayout {
    bool startsLikeJpeg = false;  // SOI marker followed by another marker
    bool complete = false;        // an end-of-image marker follows the last scan
    int orientation = 1;          // EXIF orientation; 1 (upright) when absent or invalid
};

JpegLayout InspectJpeg(const std::uint8_t* data, std::size_t size);

// The orientation tag of an EXIF block (the APP1 payload after "Exif\0\0":
// a TIFF header and its first directory); 1 when absent or invalid.
int ExifOrientation(const std::uint8_t* tiff, std::size_t size);

}  // namespace platform
