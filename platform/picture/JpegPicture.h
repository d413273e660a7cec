// JPEG pictures decoded by TurboJPEG.
//
// The picture keeps the compressed bytes and decodes them when drawn: a 1:1
// upright draw of the whole picture is decoded straight into the destination
// bitmap's rows, with no intermediate buffer; any other draw decodes once into
// a buffer of its own and samples that.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/picture/Picture.h"

namespace platform {

// A picture over the JPEG file in `bytes`, taking them over; null (with
// `bytes` untouched) when TurboJPEG does not handle this kind of JPEG (CMYK,
// unusual sampling, 12-bit, lossless, a header it cannot read), so that another
// decoder can try. Raises PictureError when the header claims a picture too
// large for a bitmap.
std::unique_ptr<Picture> LoadTurboJpegPicture(std::vector<std::uint8_t>& bytes);

}  // namespace platform
