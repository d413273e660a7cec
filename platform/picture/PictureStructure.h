// Checks that a picture file is whole before it is decoded.
//
// Decoders are lenient with files that end early: they fill the missing rows
// with a background and report success, so a half-downloaded file would show
// as a damaged picture. These walks over the file's structure (no pixel
// decoding) find such files first. They read only within the given bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Empty when the bytes are not a truncated BMP, GIF or PNG file (other kinds
// pass unchecked); otherwise what is missing.
std::string DescribeTruncation(const std::uint8_t* data, std::size_t size);

}  // namespace platform
