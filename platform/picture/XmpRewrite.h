// An XMP packet made fit for a copy of its picture whose pixels were turned
// upright by the EXIF orientation: its TIFF orientation (the property Orientation of the namespace
// http://ns.adobe.com/tiff/1.0/, under whatever prefix the packet binds to
// it) says 1, as the rewritten EXIF block does (ExifRewrite.h). Otherwise a
// viewer that reads the XMP would turn the picture a second time.
//
// Both forms RDF allows are rewritten: an attribute (tiff:Orientation="6")
// and an element (<tiff:Orientation>6</tiff:Orientation>). Only a value of
// one digit, 2 to 8, is changed, in place, so the packet keeps its size and
// everything else in it; anything else is left as it is. Work is linear in
// the packet's size.
#pragma once

#include <cstdint>
#include <vector>

namespace platform {

// Sets every TIFF orientation in the packet to 1; returns how many it changed.
int ResetXmpOrientation(std::vector<std::uint8_t>& xmp);

}  // namespace platform
