// An EXIF block made fit for a resized copy of its picture.
//
// The block (a TIFF header and its directories, as a JPEG's APP1 segment or a
// PNG's eXIf chunk holds it) is walked: the first directory (IFD0), and the
// EXIF, GPS and interoperability directories it points to, each at most once.
// What comes out is the same block with
// - the thumbnail gone: IFD0 links to no further directory, and the thumbnail's
//   directory and data are no longer in it;
// - the orientation 1 (upright) when the pixels were already turned;
// - the pixel dimensions (PixelXDimension and PixelYDimension, and IFD0's
//   ImageWidth and ImageLength when present) those of the resized picture;
// - every byte that no kept entry refers to set to zero and the tail cut.
// Values stay at their offsets, so data that refers to the block's own
// offsets from inside (maker notes) still reads as before.
//
// Malformed parts are dropped, each with one line in `notes`: an entry of an
// unknown type or whose value runs past the block (a wild count), a directory
// that does not fit, points back to one already read (a loop) or overlaps
// another. A damaged header or IFD0 drops the whole block. Work and memory
// are linear in the block's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct ExifChanges {
    std::uint32_t width = 0, height = 0;  // the resized picture's
    bool resetOrientation = false;        // set the orientation to 1
};

// The rewritten block, or empty when nothing of it can be kept.
std::vector<std::uint8_t> RewriteExif(const std::uint8_t* tiff, std::size_t size, const ExifChanges& changes,
                                      std::vector<std::string>& notes);

}  // namespace platform
