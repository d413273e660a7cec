// The structure of a TIFF file, read without decoding it.
//
// Of a TIFF only the first page (the first image file directory, IFD) is
// loaded. Its directory gives the picture's size, which the header check
// reads when the directory lies within the file's first bytes (small files
// and writers that put it first); otherwise the decoder's own reading of the
// directory gives it, still before any pixel is decoded. The truncation walk
// checks that the directory and every strip or tile of the first page lie
// within the file. BigTIFF (64-bit offsets) is not read. Every read is
// bounds-checked, so any byte sequence is safe to inspect.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/picture/PictureStructure.h"

namespace platform {

// "II*\0" or "MM\0*" (and the BigTIFF variants with 43).
bool IsTiff(const std::uint8_t* data, std::size_t size);

// The header check of a TIFF whose first `size` bytes are `head`, in a file of
// `fileSize` bytes: a problem when the file cannot hold the first directory,
// the directory is damaged or gives no size, or the file is a BigTIFF; the
// size when the directory lies within `head`.
PictureHeader InspectTiffHeader(const std::uint8_t* head, std::size_t size, std::uint64_t fileSize);

// Empty when the first page's directory and picture data lie within the
// file's `size` bytes; otherwise what is missing.
std::string TiffTruncation(const std::uint8_t* data, std::size_t size);

// Empty unless the first page's strips are uncompressed and hold fewer bytes
// than its rows need (the decoder would make the whole bitmap and fill it
// with nothing); then why the file cannot give its picture.
std::string TiffDamage(const std::uint8_t* data, std::size_t size);

}  // namespace platform
