// JPEG pictures decoded by libjpeg(-turbo).
//
// The picture keeps the compressed bytes (up to the end-of-image marker) and
// decodes them when drawn: a 1:1 upright draw of the whole picture is decoded
// straight into the destination bitmap's rows, with no intermediate picture,
// whatever the colour space (CMYK and YCCK are converted row by row) and the
// EXIF orientation (rows are placed turned as they come); any other draw
// decodes once into a buffer of its own and samples that. The decoder's
// messages never reach the terminal: warnings go to Qt's message handler
// prefixed "libjpeg: ", and a fatal error becomes the PictureError's text. A
// decoder that runs out of data, or finds more scans than InspectJpeg counted,
// stops with an error instead of inventing the rest.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/picture/JpegStructure.h"
#include "platform/picture/Picture.h"

namespace platform {

// A picture over the JPEG file in `bytes` (already walked into `layout`),
// taking them over; null (with `bytes` untouched) when the decoder cannot
// read this kind of JPEG (12-bit, lossless, a header it cannot read), so
// that another decoder can try. Raises PictureError when the header claims a
// picture too large for a bitmap.
std::unique_ptr<Picture> LoadJpegPicture(std::vector<std::uint8_t>& bytes, const JpegLayout& layout);

}  // namespace platform
