// PNG pictures decoded by libpng, row by row.
//
// The picture keeps the file's bytes and decodes them when drawn: a 1:1
// upright draw of the whole picture goes straight into the destination
// bitmap's rows (pictures with transparency through one row of their own,
// blended there), with no intermediate picture; any other draw decodes once
// into a buffer of B, G, R (A) rows and samples that. Pixels come out as Qt
// reads them: palettes and small depths expanded, grey widened to three
// channels, 16-bit samples narrowed to the nearest of v x 255 / 65535, alpha
// (from an alpha channel or a tRNS chunk) kept straight. libpng's own
// messages never reach the terminal: its warnings go to Qt's message handler
// prefixed "libpng: ", and its errors become the PictureError's text.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/picture/Picture.h"

namespace platform {

// A picture over the PNG file in `bytes`; null when they are no PNG. Raises
// PictureError when the header or the chunks before the pixels are broken,
// or the picture is too large for a bitmap.
std::unique_ptr<Picture> LoadPngPicture(std::vector<std::uint8_t>& bytes);

}  // namespace platform
