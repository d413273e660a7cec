// What a picture file carries besides its pixels: its colour profile, its
// EXIF and XMP blocks and PNG text chunks, read from the file's own bytes.
//
// JPEG: the first EXIF APP1 segment, the first XMP APP1 segment and the ICC
// profile from its APP2 pieces, put together by their sequence numbers. PNG:
// iCCP (inflated), eXIf, and tEXt/zTXt/iTXt (the iTXt named
// "XML:com.adobe.xmp" as the XMP, the others kept as they are stored). WebP:
// its ICCP, EXIF and XMP chunks. Other kinds carry nothing here.
//
// Everything comes from outside and is checked before it is kept: a piece that
// is malformed (an ICC profile with pieces missing, repeated or of two counts,
// a profile whose header does not give its length, a chunk whose CRC does not
// match, a compressed chunk that inflates beyond its bound) is dropped whole,
// with one line in `notes` that says what and why. Nothing is ever kept half
// read. The cost is bounded by what is kept: the file is read segment by
// segment (through a 64 KiB window), never whole, and inflating stops at the
// bound of what it inflates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// A PNG text chunk as it was stored: its type (tEXt, zTXt or iTXt) and data.
struct PngTextChunk {
    char type[5] = {};
    std::vector<std::uint8_t> data;
};

struct PictureMetadata {
    std::vector<std::uint8_t> icc;        // the whole profile, or empty
    std::string iccName = "ICC Profile";  // the name a PNG iCCP chunk gave it
    std::vector<std::uint8_t> exif;       // a TIFF header and its directories, without "Exif\0\0"
    std::vector<std::uint8_t> xmp;        // the XMP packet as text
    std::vector<PngTextChunk> pngText;    // PNG text chunks other than the XMP
    bool orientationApplied = false;      // the loader turned the pixels by the EXIF orientation
    std::vector<std::string> notes;       // one line for each piece dropped

    bool Empty() const { return icc.empty() && exif.empty() && xmp.empty() && pngText.empty(); }
};

// The largest ICC profile kept: the most that 255 JPEG APP2 pieces can carry.
constexpr std::size_t kMaxIccProfileBytes = std::size_t(255) * 65519;

// Reads the metadata of `fileName`; a file that cannot be read carries none.
PictureMetadata ReadPictureMetadata(const std::string& fileName);

// The same from bytes in memory.
PictureMetadata ReadPictureMetadata(const std::uint8_t* data, std::size_t size);

}  // namespace platform
