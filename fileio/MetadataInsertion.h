// Carrying a picture's metadata into the file written from it: the segments
// (JPEG) or chunks (PNG) that hold it, and a sink that puts them into the
// encoder's stream.
//
// JPEG: the EXIF block in an APP1 segment ("Exif\0\0"), the XMP packet in an
// APP1 segment (the standard XMP namespace; at most 65504 bytes, the extended
// form is not written) and the ICC profile in APP2 segments of at most 65519
// bytes each, numbered from 1, as the ICC's embedding rules say. PNG: the
// profile in iCCP (deflated), the EXIF block in eXIf, the XMP in an
// uncompressed iTXt named "XML:com.adobe.xmp", the other text chunks as they
// were stored. The EXIF block is first rewritten for the resized picture
// (ExifRewrite.h); when the pixels were turned upright by it on loading, the
// XMP's orientation is set to 1 as well (XmpRewrite.h). A BMP carries
// nothing. What the format cannot hold is left out with one line in `notes`.
//
// The segments go right after the JPEG's SOI marker and its JFIF APP0
// segment; the chunks right after the PNG's IHDR chunk, before any IDAT.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fileio/OutputFormat.h"
#include "fileio/PictureEncoders.h"
#include "platform/picture/PictureMetadata.h"

namespace fileio {

// The bytes to insert into a `format` file of a width x height picture; empty
// when there is nothing to carry.
std::vector<std::uint8_t> EncodeMetadata(OutputFormat format, const platform::PictureMetadata& metadata,
                                         std::uint32_t width, std::uint32_t height, std::vector<std::string>& notes);

// Passes an encoder's bytes on to `sink` with `inserted` placed as above. The
// bytes before the place are held back until it is known (at most the SOI and
// APP0 segment of a JPEG, the signature and IHDR of a PNG).
ByteSink InsertingSink(OutputFormat format, const std::vector<std::uint8_t>& inserted, const ByteSink& sink);

}  // namespace fileio
