// A walk over the markers of a JPEG file, without decoding it.
//
// It answers what the decoder does not tell before it has spent the memory
// and the time: whether the data runs up to its end-of-image marker (a
// truncated download does not) and where that marker ends (anything after it
// is never needed), which EXIF orientation (1 to 8) the picture carries, and
// whether the file is damaged in a way that makes decoding it pointless or
// unbounded: a marker segment of impossible length, scans whose entropy-coded
// data is too short for the blocks they cover (so the decoder would invent
// the picture), or more scans than a picture needs (each scan costs a pass
// over all its blocks). Every read is bounds-checked, so any byte sequence is
// safe to inspect.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

struct JpegLayout {
    bool startsLikeJpeg = false;  // opens with the SOI marker
    bool complete = false;        // an end-of-image marker follows the last scan
    std::size_t end = 0;          // just past that marker, when complete
    int orientation = 1;          // EXIF orientation; 1 (upright) when absent or invalid
    // Why the file cannot give its picture although it is not cut short;
    // empty when nothing is wrong with its structure (or it is cut short).
    std::string problem;
    int scans = 0;  // scan headers up to the end-of-image marker
    // The stored size from the first frame header; 0 until one is found.
    std::int64_t width = 0, height = 0;
};

JpegLayout InspectJpeg(const std::uint8_t* data, std::size_t size);

// The orientation tag of an EXIF block (the APP1 payload after "Exif\0\0":
// a TIFF header and its first directory); 1 when absent or invalid.
int ExifOrientation(const std::uint8_t* tiff, std::size_t size);

// The most scans a JPEG may have: libjpeg-turbo's own limit for progressive
// pictures. Together with the block budget of InspectJpeg (scans over at most
// 64 times the frame's blocks) it bounds the decoding work by the picture.
constexpr int kMaxJpegScans = 500;

}  // namespace platform
