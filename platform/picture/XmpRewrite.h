// An XMP packet made fit for a resized copy of its picture: its pixel size
// follows the copy's, and when the pixels were turned upright by the EXIF
// orientation, its TIFF orientation (the property Orientation of the namespace
// http://ns.adobe.com/tiff/1.0/, under whatever prefix the packet binds to
// it) says 1, as the rewritten EXIF block does (ExifRewrite.h). Otherwise a
// viewer that reads the XMP would turn the picture a second time.
//
// Both forms RDF allows are rewritten: an attribute (tiff:Orientation="6")
// and an element (<tiff:Orientation>6</tiff:Orientation>). An orientation
// is changed only when it is one digit, 2 to 8, in place, so the packet keeps
// its size; anything else is left as it is. Work is linear in the packet's
// size.
#pragma once

#include <cstdint>
#include <vector>

namespace platform {

// Sets every TIFF orientation in the packet to 1; returns how many it changed.
int ResetXmpOrientation(std::vector<std::uint8_t>& xmp);

// Sets the pixel size the packet gives (EXIF's PixelXDimension and
// PixelYDimension, TIFF's ImageWidth and ImageLength, under any prefix bound
// to their namespace, in either form) to `width` x `height`, as the rewritten
// EXIF block says; returns how many values it changed. Only values of 1 to 10
// decimal digits are changed. A value of another length moves the rest of
// the packet; its padding (the white space before `<?xpacket end`) gives or
// takes the difference where it can, so that the packet keeps its size.
int SetXmpPixelSize(std::vector<std::uint8_t>& xmp, std::uint32_t width, std::uint32_t height);

}  // namespace platform
