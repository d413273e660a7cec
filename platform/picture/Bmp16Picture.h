// 16-bit BMP pictures (uncompressed or with bit-field masks), decoded by us.
//
// Each channel's field of c bits is widened to 8 bits as c x 255 / max, the
// full field value `max` giving 255 (so white stays white), truncated as the
// common decoders do. Masks need not be 5 or 6 bits wide. An alpha mask is
// ignored: the picture is opaque, as those decoders read it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/picture/Picture.h"

namespace platform {

// A picture from the BMP file in `bytes` when it is a 16-bit one we decode
// (no compression, or bit fields); null otherwise, for another decoder to try.
// Raises PictureError when its masks are missing or the picture is too large.
std::unique_ptr<Picture> LoadBmp16Picture(const std::vector<std::uint8_t>& bytes);

// The 8-bit value of the channel that `mask` selects in `pixel`.
std::uint8_t WidenBmpChannel(std::uint32_t pixel, std::uint32_t mask);

}  // namespace platform
