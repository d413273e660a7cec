// Grey TIFFs with an alpha sample, which Qt's TIFF reader decodes as opaque
// colour (it takes alpha only from pictures of four samples or more).
//
// Read here with libtiff's scanline interface: the first page of a stripped
// (not tiled) TIFF, grey (black as zero) and alpha interleaved, 8
// bits a sample, upright (no orientation tag, or the top-left one), its extra
// sample marked as alpha (premultiplied or not). Anything else is left to
// Qt's reader, as are files libtiff cannot decode: their errors are Qt's.
#pragma once

#include <QImage>
#include <cstdint>
#include <optional>
#include <vector>

namespace platform {

// The picture as Format_ARGB32 with straight alpha and the grey in all three
// colour bytes, or nothing when `bytes` is not such a TIFF, does not decode,
// or would need a bitmap of more than `allocationLimitMB` megabytes (Qt's
// reader then refuses it with its reason). The caller has checked the file's
// structure.
std::optional<QImage> ReadGreyAlphaTiff(const std::vector<std::uint8_t>& bytes, int allocationLimitMB);

}  // namespace platform
