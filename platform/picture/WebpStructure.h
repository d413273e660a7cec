// The structure of a WebP file, read without decoding it.
//
// A WebP is a RIFF container: "RIFF", the size of what follows, "WEBP", then
// chunks. The first chunk states the picture's size: the canvas of an
// extended file (VP8X), or the frame of a plain lossy (VP8) or lossless
// (VP8L) one. Of an animation only the first frame is loaded. The header
// check reads the size and refuses a file shorter than its RIFF size says;
// the truncation walk checks that every chunk lies within the file. Every
// read is bounds-checked, so any byte sequence is safe to inspect.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/picture/PictureStructure.h"

namespace platform {

// "RIFF" .... "WEBP".
bool IsWebp(const std::uint8_t* data, std::size_t size);

// The header check of a WebP whose first `size` bytes are `head`, in a file
// of `fileSize` bytes: its size, or a problem when the file is shorter than
// its RIFF size or its first chunk is not a picture.
PictureHeader InspectWebpHeader(const std::uint8_t* head, std::size_t size, std::uint64_t fileSize);

// Empty when the chunks run whole up to the RIFF size; otherwise what is
// missing.
std::string WebpTruncation(const std::uint8_t* data, std::size_t size);

}  // namespace platform
